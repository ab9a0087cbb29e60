/*
 * Writes the report tree as indented text, to a device or to a file. writeTreeText cuts the groups
 * into pieces, has groupLines turn a wave of them into bytes in parallel, and writes the wave in
 * order before starting the next. So the output does not depend on thread timing, and only one
 * wave of text is held at a time. The tree must not change meanwhile, as the workers read it
 * without a lock.
 */
#include "reports/treefile.h"

#include "base/error.h"
#include "base/savefile.h"
#include "base/textcodec.h"
#include "base/workerpool.h"
#include "reports/reporttreemodel.h"

#include <QIODevice>

#include <algorithm>
#include <optional>
#include <thread>
#include <vector>

namespace telvoro::reports {

namespace {

// A lower bound for closing a piece, not a limit: groups are never split, so one large group makes
// a larger piece.
constexpr qsizetype kPieceNodes = 16384;

void appendWindows1251(QByteArray &out, const QString &text)
{
    // The whole text is tried first; only when that fails is it encoded character by character, to
    // replace just what does not fit.
    if (const std::optional<QByteArray> bytes = encodeWindows1251(text)) {
        out += *bytes;
        return;
    }
    for (QChar c : text) {
        const std::optional<QByteArray> one = encodeWindows1251(QStringView(&c, 1));
        out += one ? *one : QByteArray(1, '?');
    }
}

// The lines of groups [first, end) as the file holds them.
QByteArray groupLines(const ReportTreeModel &tree, qsizetype first, qsizetype end, TreeEncoding encoding)
{
    QByteArray bytes;
    for (qsizetype g = first; g < end; ++g) {
        tree.forEachGroupNode(g, [&](int depth, const QString &text) {
            bytes.append(depth, '\t');
            if (encoding == TreeEncoding::Utf8)
                bytes += text.toUtf8();
            else
                appendWindows1251(bytes, text);
            bytes.append("\r\n", 2);
            return true;
        });
    }
    return bytes;
}

} // namespace

void runOnThreads(std::size_t count, const std::function<void(std::size_t)> &job)
{
    WorkerPool pool(static_cast<int>(count));
    pool.postEach(count, job);
    pool.finish();
}

void writeTreeText(const ReportTreeModel &tree, QIODevice &out, TreeEncoding encoding)
{
    // The groups in pieces of about kPieceNodes nodes; a wave of pieces is
    // made into text on the machine's cores at once, then written in order.
    struct Piece
    {
        qsizetype first = 0;
        qsizetype end = 0;
    };
    std::vector<Piece> pieces;
    qsizetype nodes = 0;
    for (qsizetype g = 0; g < tree.groupCount(); ++g) {
        // With groups of 10000, 10000 and 5000 nodes, the first two share a piece of 20000 and the
        // third opens a new one.
        if (pieces.empty() || nodes >= kPieceNodes) {
            pieces.push_back({g, g});
            nodes = 0;
        }
        pieces.back().end = g + 1;
        nodes += tree.groupNodeCount(g);
    }
    // hardware_concurrency may return 0 when the number is unknown; the clamp then gives one
    // thread.
    const std::size_t threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 16);
    std::optional<WorkerPool> pool; // the same threads for every wave
    std::vector<QByteArray> wave;
    for (std::size_t next = 0; next < pieces.size();) {
        const std::size_t count = std::min(threads, pieces.size() - next);
        // The slots exist before the jobs start, so each job assigns its own and the vector never
        // reallocates under them.
        wave.assign(count, QByteArray());
        if (count == 1) {
            wave[0] = groupLines(tree, pieces[next].first, pieces[next].end, encoding);
        } else {
            if (!pool)
                pool.emplace(int(threads));
            pool->postEach(count, [&](std::size_t i) {
                const Piece &piece = pieces[next + i];
                wave[i] = groupLines(tree, piece.first, piece.end, encoding);
            });
            // Must come before the writing and before next changes, because the jobs hold wave and
            // next by reference.
            pool->finish();
        }
        for (const QByteArray &bytes : wave) {
            if (out.write(bytes) != bytes.size())
                throw Error(out.errorString());
        }
        next += count;
    }
}

void saveTreeFile(const ReportTreeModel &tree, const QString &path)
{
    SaveFile file(path);
    // An Error skips the commit. If checkWrites does not throw one of its own, the first one goes
    // on to the caller.
    try {
        writeTreeText(tree, file.device());
    } catch (const Error &) {
        file.checkWrites(); // the file's name and the system's reason
        throw;
    }
    file.commit();
}

} // namespace telvoro::reports
