#include "SamplerTestRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using nusk::Sample;
using nusk::test::addHarmonicTone;
using nusk::test::makeSample;
using nusk::test::SamplerRig;

// Raising the pitch of recorded-like material: the result must last as long as the recording,
// follow its loudness in time and sit on the target pitch between the grain jumps. Unit tests of
// the jump arithmetic stay green through off-by-one errors that only this hears.
namespace
{

// Fundamental frequency of x around start by normalized autocorrelation: the first peak that
// comes close to the best one, refined by a parabola.
double fundamental(const std::vector<float>& x, std::size_t start, double rate)
{
    constexpr std::size_t window = 2048;
    constexpr std::size_t shortest = 30;
    constexpr std::size_t longest = 800;
    std::vector<double> r(longest + 2, 0.0);
    for (std::size_t lag = shortest - 1; lag <= longest + 1; ++lag)
    {
        double c = 0, e0 = 0, e1 = 0;
        for (std::size_t i = start; i < start + window; ++i)
        {
            c += static_cast<double>(x[i]) * x[i + lag];
            e0 += static_cast<double>(x[i]) * x[i];
            e1 += static_cast<double>(x[i + lag]) * x[i + lag];
        }
        r[lag] = c / std::sqrt(e0 * e1 + 1e-30);
    }
    double best = 0;
    for (std::size_t lag = shortest; lag <= longest; ++lag)
        best = std::max(best, r[lag]);
    for (std::size_t lag = shortest; lag <= longest; ++lag)
        if (r[lag] >= 0.9 * best && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1])
        {
            const double offset =
                0.5 * (r[lag - 1] - r[lag + 1]) / (r[lag - 1] - 2 * r[lag] + r[lag + 1]);
            return rate / (static_cast<double>(lag) + offset);
        }
    return 0;
}

double rms(const std::vector<float>& x, std::size_t start, std::size_t frames)
{
    double sum = 0;
    for (std::size_t i = start; i < start + frames; ++i)
        sum += static_cast<double>(x[i]) * x[i];
    return std::sqrt(sum / static_cast<double>(frames));
}

struct Note
{
    double frequency;
    double start;  // seconds
    double length; // seconds
};

struct Material
{
    const char* name;
    double rate;
    std::vector<Note> notes;
    double seconds;
};

} // namespace

TEST(SamplerPitchQuality, RaisedPitchKeepsDurationLoudnessAndTune)
{
    const Material materials[] = {
        {"decaying tone", 48000, {{220, 0, 1.5}}, 1.5},
        {"decaying tone at 44.1 kHz", 44100, {{196, 0, 1.5}}, 1.5},
        {"three notes with gaps", 48000, {{196, 0, 0.5}, {262, 0.53, 0.5}, {147, 1.06, 0.6}}, 1.66},
    };
    constexpr double hostRate = 48000;

    for (const Material& material : materials)
    {
        std::vector<float> x(static_cast<std::size_t>(material.seconds * material.rate), 0.0f);
        for (const Note& note : material.notes)
            addHarmonicTone(x, note.frequency, material.rate,
                            static_cast<std::size_t>(note.start * material.rate),
                            static_cast<std::size_t>(note.length * material.rate));
        Sample sample = makeSample(x, material.rate);
        sample.analyse();
        ASSERT_EQ(material.notes.size(), sample.onsets.size()) << material.name;

        for (const int semitones : {3, 7, 12})
        {
            SCOPED_TRACE(std::string(material.name) + ", +" + std::to_string(semitones));
            SamplerRig rig;
            rig.load(0, sample);
            rig.sampler.playSample(0, 1, semitones, 60 + semitones, 1);
            const int length = rig.sampler.voices[0].length;
            std::vector<float> out;
            for (;;)
            {
                const float value = rig.sampler.next(1).first;
                if (!rig.sampler.voicesSounding)
                    break;
                out.push_back(value);
            }
            EXPECT_NEAR(material.seconds * hostRate, static_cast<double>(out.size()), 1.0);
            EXPECT_EQ(static_cast<std::size_t>(length), out.size());
            out.resize(out.size() + 4096, 0.0f);

            const double ratio = std::pow(2.0, semitones / 12.0);
            for (const Note& note : material.notes)
            {
                const double target = note.frequency * ratio;
                for (double at = note.start + 0.08; at + 0.06 < note.start + note.length;
                     at += 0.04)
                {
                    const auto frame = static_cast<std::size_t>(at * hostRate);
                    const double cents =
                        1200 * std::log2(fundamental(out, frame, hostRate) / target);
                    EXPECT_LT(std::abs(cents), 10.0) << "at " << at << " s";

                    // Loudness follows the recording's own time line.
                    const auto source = static_cast<std::size_t>(at * material.rate);
                    const auto span = static_cast<std::size_t>(0.02 * material.rate);
                    const double db =
                        20 * std::log10(rms(out, frame, static_cast<std::size_t>(0.02 * hostRate)) /
                                        rms(x, source, span));
                    EXPECT_LT(std::abs(db), 1.5) << "at " << at << " s";
                }
            }
        }
    }
}
