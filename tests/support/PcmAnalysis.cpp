/*
 * Converts between raw 16-bit little-endian PCM bytes and samples, and shapes or inspects sample
 * sequences for tests: it adds a repeatable hiss, strips long runs of zeros and finds the first
 * loud sample. readPcm and the file overload of clickOnset feed the byte reader into the other
 * functions.
 */
#include "support/PcmAnalysis.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace intercom::test {

Pcm pcmFromBytes(std::span<const std::uint8_t> bytes) {
    Pcm samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Low byte first: bytes 0x34, 0x12 give 0x1234, and the int16_t cast makes values from
        // 0x8000 up negative, so 0xFF, 0xFF gives -1.
        samples[i] = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    }
    return samples;
}

Pcm readPcm(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    const Bytes bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    return pcmFromBytes(bytes);
}

Bytes pcmBytes(std::span<const std::int16_t> samples) {
    Bytes bytes;
    bytes.reserve(samples.size() * 2);
    for (const auto sample : samples) {
        const auto value = static_cast<std::uint16_t>(sample);
        bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    }
    return bytes;
}

Pcm withNoiseFloor(std::span<const std::int16_t> samples, std::int16_t amplitude) {
    Pcm out(samples.begin(), samples.end());
    // The fixed seed makes the hiss identical on every call. The linear congruential step wraps
    // mod 2^32, and its upper 16 bits pick the noise. With amplitude 256, span is 513 and the
    // noise lies in [-256, 256].
    std::uint32_t state = 12345;
    const auto span = 2 * static_cast<std::uint32_t>(amplitude) + 1;
    for (auto& sample : out) {
        state = state * 1664525U + 1013904223U;
        const int noise = static_cast<int>((state >> 16) % span) - amplitude;
        sample = static_cast<std::int16_t>(std::clamp(sample + noise, -32768, 32767));
    }
    return out;
}

Pcm withoutDigitalSilence(std::span<const std::int16_t> pcm, std::size_t minimumRun) {
    Pcm kept;
    kept.reserve(pcm.size());
    std::size_t at = 0;
    while (at < pcm.size()) {
        std::size_t run = 0;
        while (at + run < pcm.size() && pcm[at + run] == 0) {
            ++run;
        }
        // A shorter zero run counts as signal and is kept. With minimumRun 80, three zeros stay
        // but 80 or more go; the nonzero sample after the run is copied either way.
        if (run < minimumRun) {
            kept.insert(kept.end(), pcm.begin() + static_cast<std::ptrdiff_t>(at),
                        pcm.begin() + static_cast<std::ptrdiff_t>(at + run));
        }
        at += run;
        if (at < pcm.size()) {
            kept.push_back(pcm[at++]);
        }
    }
    return kept;
}

std::optional<std::size_t> clickOnset(std::span<const std::int16_t> pcm, std::int16_t threshold) {
    const int limit = std::abs(static_cast<int>(threshold));
    const auto found = std::find_if(pcm.begin(), pcm.end(), [limit](std::int16_t sample) {
        return std::abs(static_cast<int>(sample)) >= limit;
    });
    if (found == pcm.end()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(found - pcm.begin());
}

std::optional<std::size_t> clickOnset(const std::filesystem::path& file, std::int16_t threshold) {
    return clickOnset(readPcm(file), threshold);
}

}  // namespace intercom::test
