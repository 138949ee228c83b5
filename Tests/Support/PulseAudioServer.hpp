#pragma once

// A private sound server for one test: PulseAudio on a socket in a folder of its own, whose only
// source (when asked for) is a pipe that the test fills from a WAV file through sox. The test
// process is pointed at it through PULSE_SERVER; the server is stopped by its process id.

#include "TemporaryFolder.hpp"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QThread>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace quibo::testing {

class PulseAudioServer {
public:
    enum class Source { pipe, none };

    explicit PulseAudioServer(Source source = Source::pipe) {
        auto environment = QProcessEnvironment::systemEnvironment();
        // Nothing of the user's own sound set-up is read or written.
        for (const char* name : {"HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_STATE_HOME"})
            environment.insert(name, QString::fromStdString(folder_.path().string()));
        environment.remove("PULSE_SERVER");
        server_.setProcessEnvironment(environment);
        server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList arguments{"-n", "--daemonize=no", "--system=false", "--exit-idle-time=-1", "--use-pid-file=no",
                              "--log-target=stderr", "--log-level=error"};
        if (source == Source::pipe)
            arguments << "-L"
                      << QString::fromStdString("module-pipe-source source_name=microphone file=" + fifo().string() +
                                                " format=float32le rate=16000 channels=1");
        arguments << "-L" << QString::fromStdString("module-native-protocol-unix auth-anonymous=1 socket=" + socket().string());
        server_.start("pulseaudio", arguments);
        for (int waited = 0; !std::filesystem::exists(socket()) && waited < 3000; ++waited) {
            if (server_.state() == QProcess::NotRunning) break;
            QThread::msleep(10);
        }
        if (!std::filesystem::exists(socket())) {
            stop();
            throw std::runtime_error("the private sound server did not start");
        }
        setenv("PULSE_SERVER", ("unix:" + socket().string()).c_str(), 1);
    }
    ~PulseAudioServer() {
        unsetenv("PULSE_SERVER");
        stop();
    }
    PulseAudioServer(const PulseAudioServer&) = delete;
    PulseAudioServer& operator=(const PulseAudioServer&) = delete;

    // Plays a sound file into the microphone, as 16 kHz mono float samples; returns once the
    // server has taken all of it.
    void feed(const std::filesystem::path& soundFile) {
        QProcess sox;
        sox.setProcessChannelMode(QProcess::ForwardedChannels);
        sox.start("sox", {QString::fromStdString(soundFile.string()), "-t", "raw", "-e", "float", "-b", "32", "-r",
                          "16000", "-c", "1", QString::fromStdString(fifo().string())});
        if (!sox.waitForFinished(60000) || sox.exitCode() != 0) throw std::runtime_error("sox could not feed the microphone");
    }

    // A sound file made by sox: `synth` arguments such as {"1", "sine", "440", "vol", "0.02"}.
    std::filesystem::path makeSound(const std::string& name, const QStringList& synth) const {
        const auto file = folder_ / name;
        QProcess sox;
        sox.setProcessChannelMode(QProcess::ForwardedChannels);
        sox.start("sox", QStringList{"-D", "-n", "-r", "16000", "-c", "1", "-b", "16", QString::fromStdString(file.string()),
                                     "synth"} + synth);
        if (!sox.waitForFinished(60000) || sox.exitCode() != 0) throw std::runtime_error("sox could not make a sound");
        return file;
    }

private:
    std::filesystem::path socket() const { return folder_ / "native"; }
    std::filesystem::path fifo() const { return folder_ / "microphone.fifo"; }

    void stop() {
        if (server_.state() == QProcess::NotRunning) return;
        server_.terminate();
        if (!server_.waitForFinished(10000)) {
            server_.kill();
            server_.waitForFinished();
        }
    }

    TemporaryFolder folder_;
    QProcess server_;
};

}  // namespace quibo::testing
