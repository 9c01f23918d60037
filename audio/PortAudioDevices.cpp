#include "audio/PortAudioDevices.h"

#include <fcntl.h>
#include <portaudio.h>
#include <unistd.h>

#include <cstdio>

namespace dorvu {

namespace {

// The audio layer buffers at least 200 ms per direction and drives the
// device in buffers of 256 frames.
constexpr double kLatencySeconds = 0.2;
constexpr unsigned long kFramesPerDeviceBuffer = 256;

uint64_t underflows = 0;

// While PortAudio probes its host APIs, ALSA and JACK print dozens of lines
// of their own on a machine without a sound card; the console keeps to the
// server's own lines.
class QuietStderr {
public:
    QuietStderr()
    {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && devNull >= 0)
            ::dup2(devNull, STDERR_FILENO);
        if (devNull >= 0)
            ::close(devNull);
    }
    ~QuietStderr()
    {
        if (saved_ >= 0) {
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
        }
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved_;
};

} // namespace

// PortAudio is initialised once for the streams that share it and
// terminated when the last of them closes.
class PortAudioSession {
public:
    static std::shared_ptr<PortAudioSession> acquire(std::string& error)
    {
        static std::weak_ptr<PortAudioSession> current;
        if (auto session = current.lock())
            return session;
        PaError result;
        {
            QuietStderr quiet;
            result = Pa_Initialize();
        }
        if (result != paNoError) {
            error = Pa_GetErrorText(result);
            return nullptr;
        }
        auto session = std::shared_ptr<PortAudioSession>(new PortAudioSession);
        current = session;
        return session;
    }
    ~PortAudioSession() { Pa_Terminate(); }

private:
    PortAudioSession() = default;
};

namespace {

// Debian's PortAudio aborts on an assertion when a blocking write goes
// through its JACK host API, so the streams use ALSA's default devices.
PaDeviceIndex alsaDefaultDevice(bool input, std::string& error)
{
    const PaHostApiIndex api = Pa_HostApiTypeIdToHostApiIndex(paALSA);
    const PaHostApiInfo* info = api >= 0 ? Pa_GetHostApiInfo(api) : nullptr;
    if (info == nullptr) {
        error = "PortAudio has no ALSA host API";
        return paNoDevice;
    }
    const PaDeviceIndex device = input ? info->defaultInputDevice : info->defaultOutputDevice;
    if (device == paNoDevice)
        error = input ? "no default input device" : "no default output device";
    return device;
}

PaStream* openStream(bool input, int32_t channels, int32_t sampleRate, std::string& error)
{
    const PaDeviceIndex device = alsaDefaultDevice(input, error);
    if (device == paNoDevice)
        return nullptr;
    PaStreamParameters parameters{};
    parameters.device = device;
    parameters.channelCount = channels;
    parameters.sampleFormat = paInt16;
    parameters.suggestedLatency = kLatencySeconds;
    PaStream* stream = nullptr;
    PaError result;
    {
        QuietStderr quiet;
        result = Pa_OpenStream(&stream, input ? &parameters : nullptr, input ? nullptr : &parameters,
                               sampleRate, kFramesPerDeviceBuffer, paClipOff, nullptr, nullptr);
        if (result == paNoError) {
            result = Pa_StartStream(stream);
            if (result != paNoError)
                Pa_CloseStream(stream);
        }
    }
    if (result != paNoError) {
        error = Pa_GetErrorText(result);
        return nullptr;
    }
    return stream;
}

class PortAudioOutput final : public AudioOutput {
public:
    PortAudioOutput(std::shared_ptr<PortAudioSession> session, PaStream* stream)
        : session_(std::move(session)), stream_(stream)
    {
    }
    ~PortAudioOutput() override
    {
        Pa_StopStream(stream_);
        Pa_CloseStream(stream_);
    }

    bool write(const int16_t* samples, int32_t frames) override
    {
        const PaError result = Pa_WriteStream(stream_, samples, static_cast<unsigned long>(frames));
        // An underflow means the device ran dry before this block came; the
        // block itself has been written.
        if (result == paOutputUnderflowed) {
            ++underflows;
            return true;
        }
        if (result != paNoError) {
            std::fprintf(stderr, "ERROR: audio output write failed: %s\n", Pa_GetErrorText(result));
            return false;
        }
        return true;
    }

private:
    std::shared_ptr<PortAudioSession> session_;
    PaStream* stream_;
};

class PortAudioInput final : public AudioInput {
public:
    PortAudioInput(std::shared_ptr<PortAudioSession> session, PaStream* stream)
        : session_(std::move(session)), stream_(stream)
    {
    }
    ~PortAudioInput() override
    {
        Pa_StopStream(stream_);
        Pa_CloseStream(stream_);
    }

    int32_t read(int16_t* samples, int32_t frames) override
    {
        const PaError result = Pa_ReadStream(stream_, samples, static_cast<unsigned long>(frames));
        // An overflow means older input was discarded; this block is read.
        if (result == paNoError || result == paInputOverflowed)
            return frames;
        if (!reported_) {
            reported_ = true;
            std::fprintf(stderr, "ERROR: audio input read failed: %s\n", Pa_GetErrorText(result));
        }
        return -1;
    }

private:
    std::shared_ptr<PortAudioSession> session_;
    PaStream* stream_;
    bool reported_ = false;
};

} // namespace

std::unique_ptr<AudioInput> openPortAudioInput(int32_t channels, int32_t sampleRate,
                                               std::string& error)
{
    auto session = PortAudioSession::acquire(error);
    if (!session)
        return nullptr;
    PaStream* stream = openStream(true, channels, sampleRate, error);
    if (stream == nullptr)
        return nullptr;
    return std::make_unique<PortAudioInput>(std::move(session), stream);
}

std::unique_ptr<AudioOutput> openPortAudioOutput(int32_t channels, int32_t sampleRate,
                                                 std::string& error)
{
    auto session = PortAudioSession::acquire(error);
    if (!session)
        return nullptr;
    PaStream* stream = openStream(false, channels, sampleRate, error);
    if (stream == nullptr)
        return nullptr;
    return std::make_unique<PortAudioOutput>(std::move(session), stream);
}

uint64_t portAudioUnderflowCount()
{
    return underflows;
}

} // namespace dorvu
