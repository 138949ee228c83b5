// Nothing of its own: the object that each kind of test executable's shared parts (its main and
// its precompiled header) are built with (Tests/CMakeLists.txt).
