#pragma once

#include "base/settings.h"
#include "import/logsample.h"

#include <QDate>
#include <QList>
#include <QString>

#include <optional>

namespace telvoro::settings {

// Finding which log layout reads a file: each candidate reads the same
// sample of the file's call-like lines, and the one that reads most of them
// as calls the import stores comes first.

struct LayoutCandidate
{
    QString name; // as the ranking shows it: a preset's operator name
    LogFormatProfile profile;
    CallTypeMap map;
    bool preset = false; // one of operatorPresets(), applied by its name
};

// The built-in layouts in the operator list's order, then own (the stored
// layout, or the one being edited) unless it is one of them exactly.
QList<LayoutCandidate> detectionCandidates(const std::optional<LayoutCandidate> &own);

struct LayoutScore
{
    LayoutCandidate candidate;
    int read = 0; // sample lines the layout reads as calls that are stored
};

struct LayoutDetection
{
    // Every candidate, best first: most lines read; of equals, one that is
    // no preset first (it needs no change), then the candidates' order.
    QList<LayoutScore> ranking;
    // The sample: the first lines of the file that any candidate takes for
    // call lines (read, not stored, or not read although they look like one).
    int sampled = 0;
    // Whether any candidate reads a line of the file.
    bool found() const { return !ranking.isEmpty() && ranking.first().read > 0; }
};

// How many call-like lines make the sample, and how many lines of a file
// are looked at for them at most.
constexpr int kDetectionSampleLines = 500;
constexpr qsizetype kDetectionFileLines = 20000;

// Reads the file's lines under every candidate, each with a parser of its
// own as an import run has, until sampleLines call-like lines are found.
LayoutDetection detectLayout(const import::LogSample &file, const QList<LayoutCandidate> &candidates,
                             int sampleLines = kDetectionSampleLines, QDate today = QDate::currentDate());

// "Киевстар: 498 из 500 строк".
QString scoreText(const LayoutScore &score, int sampled);

} // namespace telvoro::settings
