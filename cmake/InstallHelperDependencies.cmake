# Installs the analysis helper's dependencies from its lock file with the pinned npm, run by the
# Node.js the helper runs on. Run as a script:
#   cmake -DNODE=<node program> -DNPM=<npm package folder> -DHELPER=<helper folder> -P InstallHelperDependencies.cmake
# Whatever Node.js the PATH holds (none, or Debian's 18) is never used: the runtime's own folder
# comes first on the PATH that npm and anything it starts see.

foreach(required NODE NPM HELPER)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "InstallHelperDependencies.cmake needs -D${required}=…")
  endif()
endforeach()

get_filename_component(node_folder ${NODE} DIRECTORY)
set(ENV{PATH} "${node_folder}:$ENV{PATH}")
# npm trusts the certificates this system trusts, as the downloads before it (and apt) do: a
# certificate authority the system was given (a company's proxy) is trusted here too.
if(NOT DEFINED ENV{NODE_EXTRA_CA_CERTS} AND EXISTS /etc/ssl/certs/ca-certificates.crt)
  set(ENV{NODE_EXTRA_CA_CERTS} /etc/ssl/certs/ca-certificates.crt)
endif()
# The pinned npm tells of no newer npm of its own: the build updates it, not the user.
execute_process(
  COMMAND ${NODE} ${NPM}/bin/npm-cli.js ci --prefer-offline --no-audit --no-fund --no-update-notifier --loglevel=error
  WORKING_DIRECTORY ${HELPER}
  RESULT_VARIABLE npm_result)
if(NOT npm_result EQUAL 0)
  message(FATAL_ERROR "Installing the analysis helper's dependencies in ${HELPER} failed (${npm_result})")
endif()
if(NOT EXISTS ${HELPER}/node_modules/.package-lock.json)
  message(FATAL_ERROR "npm ci left no node_modules/.package-lock.json in ${HELPER}")
endif()
# The build takes the install as done when this file is newer than the lock file.
file(TOUCH ${HELPER}/node_modules/.package-lock.json)
