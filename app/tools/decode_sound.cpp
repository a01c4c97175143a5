// Decodes one of the program's sounds (MP3) at build time into a C++ source that holds its 16-bit
// samples and defines the function that returns them, so that the program plays it with no
// decoder of its own: decode_sound <input.mp3> <output.cpp> <header> <function>.
#include <mpg123.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <input.mp3> <output.cpp> <header> <function>\n", argv[0]);
        return 2;
    }
    int error = MPG123_OK;
    mpg123_handle *decoder = mpg123_new(nullptr, &error);
    if (!decoder) {
        std::fprintf(stderr, "decode_sound: %s\n", mpg123_plain_strerror(error));
        return 1;
    }
    // Signed 16-bit samples, at the file's own rate and channels.
    mpg123_format_none(decoder);
    const long *rates = nullptr;
    std::size_t count = 0;
    mpg123_rates(&rates, &count);
    for (std::size_t i = 0; i < count; ++i)
        mpg123_format(decoder, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (mpg123_open(decoder, argv[1]) != MPG123_OK) {
        std::fprintf(stderr, "decode_sound: %s: %s\n", argv[1], mpg123_strerror(decoder));
        return 1;
    }
    std::vector<std::int16_t> samples;
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    unsigned char buffer[16384];
    for (;;) {
        std::size_t done = 0;
        const int result = mpg123_read(decoder, buffer, sizeof buffer, &done);
        if (result == MPG123_NEW_FORMAT)
            mpg123_getformat(decoder, &rate, &channels, &encoding);
        const auto *read = reinterpret_cast<const std::int16_t *>(buffer);
        samples.insert(samples.end(), read, read + done / sizeof(std::int16_t));
        if (result == MPG123_DONE)
            break;
        if (result != MPG123_OK && result != MPG123_NEW_FORMAT) {
            std::fprintf(stderr, "decode_sound: %s: %s\n", argv[1], mpg123_strerror(decoder));
            return 1;
        }
    }
    mpg123_getformat(decoder, &rate, &channels, &encoding);
    mpg123_close(decoder);
    mpg123_delete(decoder);
    if (samples.empty() || channels <= 0 || rate <= 0 || encoding != MPG123_ENC_SIGNED_16) {
        std::fprintf(stderr, "decode_sound: %s: no audio\n", argv[1]);
        return 1;
    }
    std::ofstream out(argv[2]);
    out << "// Made by the build from " << argv[1] << ".\n#include \"" << argv[3]
        << "\"\n\nnamespace {\nconst std::int16_t samples[] = {";
    for (std::size_t i = 0; i < samples.size(); ++i)
        out << (i % 16 == 0 ? "\n" : " ") << samples[i] << ',';
    out << "\n};\n} // namespace\n\nconst SipSoundClip &" << argv[4]
        << "()\n{\n    static const SipSoundClip clip{samples, "
        << samples.size() / std::size_t(channels) << ", " << rate << ", " << channels
        << ", {}};\n    return clip;\n}\n";
    out.close();
    return out ? 0 : 1;
}
