/*
 * Ranks log layouts by how many lines of one sample each of them reads as calls to be stored. The
 * candidates are gathered first, then one parser for each goes over the same lines side by side.
 * Until the final sort, the same index in the parsers, the read flags and the ranking means the
 * same candidate.
 */
#include "settings/layoutdetect.h"

#include "import/logparser.h"
#include "settings/presets.h"

#include <algorithm>
#include <vector>

namespace telvoro::settings {

QList<LayoutCandidate> detectionCandidates(const std::optional<LayoutCandidate> &own)
{
    QList<LayoutCandidate> candidates;
    bool ownIsPreset = false;
    for (const OperatorPreset &preset : operatorPresets()) {
        const LogFormatProfile &profile = preset;
        const CallTypeMap map = limitMapTexts(preset.pairs);
        // Profile and map must both match: a preset's profile with a changed type map still counts
        // as a layout of its own.
        ownIsPreset = ownIsPreset || (own && own->profile == profile && own->map == map);
        candidates.append({preset.operGSM, profile, map, true});
    }
    if (own && !ownIsPreset)
        candidates.append(*own);
    return candidates;
}

LayoutDetection detectLayout(const import::LogSample &file, const QList<LayoutCandidate> &candidates, int sampleLines,
                             QDate today)
{
    LayoutDetection detection;
    std::vector<import::LogParser> parsers;
    parsers.reserve(std::size_t(candidates.size()));
    for (const LayoutCandidate &candidate : candidates) {
        parsers.emplace_back(candidate.profile, candidate.map, today);
        detection.ranking.append({candidate, 0});
    }
    std::vector<bool> reads(parsers.size());
    for (const import::SampleLine &line : file.lines) {
        // Tested before the line is parsed, so nothing is read past the line that fills the
        // sample.
        if (detection.sampled >= sampleLines)
            break;
        // Every parser sees every line: the slots and the subscriber carry
        // over from line to line as they do in an import.
        bool callLike = line.overlong;
        for (std::size_t i = 0; i < parsers.size(); ++i) {
            const import::ParsedLine parsed = line.overlong ? import::ParsedLine() : parsers[i].parse(line.text);
            reads[i] = parsed.isCallLine && !parsed.rejected;
            callLike = callLike || parsed.isCallLine || parsed.fault;
        }
        // Lines that no candidate takes for a call, such as headings, do not count against anyone.
        // This is known only after all the parsers have seen the line, hence the second loop for
        // the scores.
        if (!callLike)
            continue;
        ++detection.sampled;
        for (std::size_t i = 0; i < parsers.size(); ++i)
            detection.ranking[qsizetype(i)].read += reads[i] ? 1 : 0;
    }
    // The sort has to be stable: two presets with 498 lines each keep the candidates' order, while
    // an own layout with 498 goes ahead of both. From here on the ranking no longer matches the
    // parsers by index.
    std::stable_sort(detection.ranking.begin(), detection.ranking.end(),
                     [](const LayoutScore &a, const LayoutScore &b) {
                         if (a.read != b.read)
                             return a.read > b.read;
                         return !a.candidate.preset && b.candidate.preset;
                     });
    return detection;
}

QString scoreText(const LayoutScore &score, int sampled)
{
    // "из 1 строки", "из 21 строки", but "из 11 строк", "из 500 строк".
    const bool one = sampled % 10 == 1 && sampled % 100 != 11;
    // The noun agrees with the size of the sample, not with the lines read: 5 of 21 ends in "из 21
    // строки".
    return QStringLiteral("%1: %2 из %3 %4")
        .arg(score.candidate.name)
        .arg(score.read)
        .arg(sampled)
        .arg(one ? QStringLiteral("строки") : QStringLiteral("строк"));
}

} // namespace telvoro::settings
