// The audio rig's signal side, without Qt or the engine.
//
//   audio_rig_analyze stimulus <out.wav> [bursts]
//     Writes the stimulus: a 2-channel 16 kHz WAV, channel 1 feeding the near end's microphone,
//     channel 2 the far end's. Each channel holds `bursts` (20) bursts of band-limited noise
//     (300-3400 Hz, 150 ms, every burst its own noise), one a second; the far end's bursts come
//     half a second after the near end's, so the two directions never overlap.
//
//   audio_rig_analyze measure <recording.wav> [label]
//     Reads a 4-channel recording of the sound server's sink (1: near microphone, 2: near
//     speaker, 3: far microphone, 4: far speaker, sample-aligned) and finds every burst of each
//     microphone in the other end's speaker by cross-correlation: its delay, and how close what
//     arrived is to what was sent (the SNR after the best short filter, in dB). Prints one line per
//     direction: the delays of the bursts, first and last, the median of the first few and of the
//     last few and their difference (the growth within the call), their spread (dropped or
//     inserted audio moves the later bursts), the steps between consecutive bursts, and the SNR
//     (mean, worst).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int rate = 16000;
constexpr int burstSamples = rate * 150 / 1000;
constexpr int period = rate;        // one burst a second per direction
constexpr int farOffset = rate / 2; // the far end's bursts, half a period later
constexpr int lead = rate / 2;      // silence before the first burst

struct Wav {
    int channels = 0;
    int sampleRate = 0;
    std::vector<std::vector<float>> data; // per channel
};

bool readWav(const char *path, Wav &wav)
{
    FILE *f = std::fopen(path, "rb");
    if (!f)
        return false;
    std::vector<unsigned char> bytes;
    unsigned char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return false;
    auto u16 = [&](size_t at) { return unsigned(bytes[at] | bytes[at + 1] << 8); };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    size_t at = 12;
    int bits = 0;
    while (at + 8 <= bytes.size()) {
        const std::string id(reinterpret_cast<const char *>(&bytes[at]), 4);
        size_t size = u32(at + 4);
        const size_t body = at + 8;
        if (id == "fmt ") {
            wav.channels = int(u16(body + 2));
            wav.sampleRate = int(u32(body + 4));
            bits = int(u16(body + 14));
        } else if (id == "data") {
            // A recorder stopped by a signal may leave the size unset.
            if (size == 0 || size == 0xffffffffu || body + size > bytes.size())
                size = bytes.size() - body;
            if (bits != 16 || wav.channels <= 0)
                return false;
            const size_t frames = size / (2 * size_t(wav.channels));
            wav.data.assign(size_t(wav.channels), std::vector<float>(frames));
            for (size_t i = 0; i < frames; ++i) {
                for (int c = 0; c < wav.channels; ++c) {
                    const size_t p = body + 2 * (i * size_t(wav.channels) + size_t(c));
                    wav.data[size_t(c)][i] = float(std::int16_t(u16(p))) / 32768.0F;
                }
            }
            return true;
        }
        at = body + size + (size & 1);
    }
    return false;
}

bool writeWav(const char *path, const std::vector<std::vector<float>> &channels)
{
    const size_t frames = channels.at(0).size();
    const auto nch = unsigned(channels.size());
    std::vector<unsigned char> out;
    auto put16 = [&](unsigned v) {
        out.push_back(static_cast<unsigned char>(v & 0xff));
        out.push_back(static_cast<unsigned char>((v >> 8) & 0xff));
    };
    auto put32 = [&](unsigned v) {
        put16(v & 0xffff);
        put16(v >> 16);
    };
    const auto dataBytes = unsigned(frames * nch * 2);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    put32(36 + dataBytes);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(16);
    put16(1);
    put16(nch);
    put32(rate);
    put32(rate * nch * 2);
    put16(nch * 2);
    put16(16);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put32(dataBytes);
    for (size_t i = 0; i < frames; ++i) {
        for (const auto &c : channels) {
            const float v = std::clamp(c[i], -1.0F, 1.0F);
            put16(unsigned(std::uint16_t(std::int16_t(std::lround(v * 32767.0F)))));
        }
    }
    FILE *f = std::fopen(path, "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    return std::fclose(f) == 0 && ok;
}

// Noise band-limited to the telephone band by a windowed-sinc band-pass, with a short fade at
// both ends.
std::vector<float> burst(std::mt19937 &random)
{
    constexpr int taps = 129;
    std::vector<double> h(taps);
    const double lo = 300.0 / rate, hi = 3400.0 / rate;
    for (int i = 0; i < taps; ++i) {
        const double m = i - (taps - 1) / 2.0;
        const double sinc =
            m == 0 ? 2 * (hi - lo)
                   : (std::sin(2 * M_PI * hi * m) - std::sin(2 * M_PI * lo * m)) / (M_PI * m);
        h[size_t(i)] = sinc * (0.54 - 0.46 * std::cos(2 * M_PI * i / (taps - 1)));
    }
    std::normal_distribution<double> normal(0.0, 1.0);
    std::vector<double> white(burstSamples + taps);
    for (double &w : white)
        w = normal(random);
    std::vector<float> out(burstSamples);
    double energy = 0;
    for (int i = 0; i < burstSamples; ++i) {
        double acc = 0;
        for (int k = 0; k < taps; ++k)
            acc += h[size_t(k)] * white[size_t(i + k)];
        out[size_t(i)] = float(acc);
        energy += acc * acc;
    }
    const double gain = 0.1 / std::sqrt(energy / burstSamples); // -20 dBFS
    const int fade = rate / 200;
    for (int i = 0; i < burstSamples; ++i) {
        double g = gain;
        if (i < fade)
            g *= double(i) / fade;
        if (burstSamples - 1 - i < fade)
            g *= double(burstSamples - 1 - i) / fade;
        out[size_t(i)] = float(out[size_t(i)] * g);
    }
    return out;
}

int stimulus(const char *path, int bursts)
{
    std::mt19937 random(51);
    const size_t frames = size_t(lead + bursts * period + rate);
    std::vector<std::vector<float>> channels(2, std::vector<float>(frames, 0.0F));
    for (int k = 0; k < bursts; ++k) {
        for (int c = 0; c < 2; ++c) {
            const std::vector<float> b = burst(random);
            const size_t at = size_t(lead + k * period + c * farOffset);
            std::copy(b.begin(), b.end(), channels[size_t(c)].begin() + long(at));
        }
    }
    return writeWav(path, channels) ? 0 : 1;
}

// Where, from `from` on and within `span` samples, `y` matches x[xAt..xAt+len) best (normalised
// cross-correlation); the score is the correlation coefficient at that lag.
struct Match {
    long at = -1;
    double score = 0;
};

Match locate(const std::vector<float> &x, size_t xAt, size_t len, const std::vector<float> &y,
             long from, long span)
{
    Match best;
    double xx = 0;
    for (size_t i = 0; i < len; ++i)
        xx += double(x[xAt + i]) * x[xAt + i];
    if (xx <= 0)
        return best;
    for (long lag = std::max(0L, from); lag < from + span; ++lag) {
        if (size_t(lag) + len > y.size())
            break;
        double xy = 0, yy = 0;
        const float *xp = &x[xAt];
        const float *yp = &y[size_t(lag)];
        for (size_t i = 0; i < len; ++i) {
            xy += double(xp[i]) * yp[i];
            yy += double(yp[i]) * yp[i];
        }
        if (yy <= 0)
            continue;
        const double r = xy / std::sqrt(xx * yy);
        if (r > best.score) {
            best.score = r;
            best.at = lag;
        }
    }
    return best;
}

// Signal to the residual, in dB, of y[yAt..] against x[xAt..] after the best short filter (a
// gain over 5 taps around the lag, fitted by least squares): the codec's resampling puts the
// speaker a fraction of a sample off, which a plain gain would count as noise.
double snr(const std::vector<float> &x, size_t xAt, const std::vector<float> &y, size_t yAt,
           size_t len)
{
    constexpr int taps = 5;
    constexpr int half = taps / 2;
    if (xAt < size_t(half) || xAt + len + half > x.size())
        return 0;
    double r[taps][taps] = {};
    double p[taps] = {};
    double yy = 0;
    for (size_t i = 0; i < len; ++i) {
        const double yi = y[yAt + i];
        yy += yi * yi;
        for (int a = 0; a < taps; ++a) {
            const double xa = x[xAt + i + size_t(a) - half];
            p[a] += xa * yi;
            for (int b = 0; b < taps; ++b)
                r[a][b] += xa * x[xAt + i + size_t(b) - half];
        }
    }
    if (yy <= 0)
        return 0;
    // Solve r h = p (Gaussian elimination with partial pivoting).
    double h[taps];
    for (int c = 0; c < taps; ++c) {
        int pivot = c;
        for (int k = c + 1; k < taps; ++k)
            if (std::fabs(r[k][c]) > std::fabs(r[pivot][c]))
                pivot = k;
        if (std::fabs(r[pivot][c]) < 1e-12)
            return 0;
        for (int k = 0; k < taps; ++k)
            std::swap(r[c][k], r[pivot][k]);
        std::swap(p[c], p[pivot]);
        for (int k = c + 1; k < taps; ++k) {
            const double m = r[k][c] / r[c][c];
            for (int j = c; j < taps; ++j)
                r[k][j] -= m * r[c][j];
            p[k] -= m * p[c];
        }
    }
    for (int c = taps - 1; c >= 0; --c) {
        double acc = p[c];
        for (int j = c + 1; j < taps; ++j)
            acc -= r[c][j] * h[j];
        h[c] = acc / r[c][c];
    }
    double signal = 0, residual = 0;
    for (size_t i = 0; i < len; ++i) {
        double fit = 0;
        for (int a = 0; a < taps; ++a)
            fit += h[a] * x[xAt + i + size_t(a) - half];
        signal += fit * fit;
        const double e = y[yAt + i] - fit;
        residual += e * e;
    }
    if (signal <= 0)
        return 0;
    return std::clamp(10 * std::log10(signal / std::max(residual, 1e-12)), 0.0, 60.0);
}

// The onsets of the bursts of one microphone channel: the first sample above a threshold after
// each quiet stretch, refined to the burst's own start by the fade.
std::vector<long> onsets(const std::vector<float> &mic)
{
    std::vector<long> found;
    const float threshold = 0.02F;
    long quietSince = 0;
    for (long i = 0; i < long(mic.size()); ++i) {
        if (std::fabs(mic[size_t(i)]) < threshold)
            continue;
        if (i - quietSince > rate / 4 || found.empty()) {
            // Back to the start of the fade: the last sample before i that is nearly silent.
            long s = i;
            while (s > 0 && i - s < rate / 100 && std::fabs(mic[size_t(s - 1)]) > 1e-4F)
                --s;
            if (found.empty() || s - found.back() > rate / 2)
                found.push_back(s);
        }
        quietSince = i;
    }
    return found;
}

struct Direction {
    std::vector<double> delays; // ms, per burst found
    std::vector<double> snrs;   // dB
    int missing = 0;
    // Bursts whose start arrived but not the burst as a whole: time-stretched, cut or filled in.
    int damaged = 0;
};

// The start of a burst: long enough to be found among 1.5 s of other noise (a false match stays
// far below the threshold), short enough that audio played a few per cent faster or slower still
// matches it.
constexpr int headSamples = rate * 25 / 1000;

Direction measure(const std::vector<float> &mic, const std::vector<float> &speaker)
{
    Direction d;
    for (long at : onsets(mic)) {
        if (size_t(at) + burstSamples > mic.size())
            break;
        // Up to 1.5 s later: the burst itself (its noise is its own, so the next ones do not
        // match).
        Match m = locate(mic, size_t(at), burstSamples, speaker, at, rate * 3 / 2);
        if (m.at < 0 || m.score < 0.3) {
            // Its start alone: the burst arrived, but not as it was sent.
            m = locate(mic, size_t(at), headSamples, speaker, at, rate * 3 / 2);
            if (m.at < 0 || m.score < 0.7) {
                ++d.missing;
                continue;
            }
            ++d.damaged;
        }
        d.delays.push_back(double(m.at - at) * 1000.0 / rate);
        d.snrs.push_back(snr(mic, size_t(at), speaker, size_t(m.at), burstSamples));
    }
    return d;
}

void print(const char *label, const char *way, const Direction &d)
{
    if (d.delays.empty()) {
        std::printf("%s %s bursts=0 missing=%d damaged=0\n", label, way, d.missing);
        return;
    }
    std::vector<double> sorted = d.delays;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    int steps = 0;
    for (size_t i = 1; i < d.delays.size(); ++i) {
        if (std::fabs(d.delays[i] - d.delays[i - 1]) > 2.0)
            ++steps;
    }
    // The drift within the call: the median of the last bursts against that of the first, so that
    // one burst matched or played apart from the rest is no climb.
    const size_t ends = std::max<size_t>(1, std::min<size_t>(5, d.delays.size() / 3));
    auto medianOf = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double head = medianOf({d.delays.begin(), d.delays.begin() + long(ends)});
    const double tail = medianOf({d.delays.end() - long(ends), d.delays.end()});
    const double meanSnr =
        std::accumulate(d.snrs.begin(), d.snrs.end(), 0.0) / double(d.snrs.size());
    const double worstSnr = *std::min_element(d.snrs.begin(), d.snrs.end());
    std::printf(
        "%s %s bursts=%zu missing=%d damaged=%d median=%.1f first=%.1f last=%.1f head=%.1f "
        "tail=%.1f growth=%.1f min=%.1f max=%.1f spread=%.1f steps=%d snr=%.1f snr_worst=%.1f "
        "delays=",
        label, way, d.delays.size(), d.missing, d.damaged, median, d.delays.front(),
        d.delays.back(), head, tail, tail - head, sorted.front(), sorted.back(),
        sorted.back() - sorted.front(), steps, meanSnr, worstSnr);
    for (size_t i = 0; i < d.delays.size(); ++i)
        std::printf("%s%.0f", i ? "," : "", d.delays[i]);
    std::printf("\n");
}

int analyse(const char *path, const char *label)
{
    Wav wav;
    if (!readWav(path, wav) || wav.channels != 4 || wav.sampleRate != rate) {
        std::fprintf(stderr, "%s: not a 4-channel 16-bit %d Hz WAV\n", path, rate);
        return 1;
    }
    print(label, "send", measure(wav.data[0], wav.data[3]));
    print(label, "receive", measure(wav.data[2], wav.data[1]));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "stimulus") == 0)
        return stimulus(argv[2], argc >= 4 ? std::atoi(argv[3]) : 20);
    if (argc >= 3 && std::strcmp(argv[1], "measure") == 0)
        return analyse(argv[2], argc >= 4 ? argv[3] : "call");
    std::fprintf(stderr, "usage: audio_rig_analyze stimulus <out.wav> [bursts] | measure "
                         "<recording.wav> [label]\n");
    return 2;
}
