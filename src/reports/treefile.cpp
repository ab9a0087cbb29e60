#include "reports/treefile.h"

#include "app/error.h"
#include "app/textcodec.h"
#include "reports/reporttreemodel.h"

#include <QFile>

namespace telvoro {

namespace {

constexpr qsizetype kChunkBytes = 1 << 20;

void appendWindows1251(QByteArray &out, const QString &text)
{
    if (const std::optional<QByteArray> bytes = encodeWindows1251(text)) {
        out += *bytes;
        return;
    }
    for (QChar c : text) {
        const std::optional<QByteArray> one = encodeWindows1251(QStringView(&c, 1));
        out += one ? *one : QByteArray(1, '?');
    }
}

} // namespace

void writeTreeText(const ReportTreeModel &tree, QIODevice &out)
{
    QByteArray chunk;
    chunk.reserve(kChunkBytes + 4096);
    const auto write = [&] {
        if (out.write(chunk) != chunk.size())
            throw Error(out.errorString());
        chunk.clear();
    };
    tree.forEachNode([&](int depth, const QString &text) {
        chunk.append(depth, '\t');
        appendWindows1251(chunk, text);
        chunk.append("\r\n", 2);
        if (chunk.size() >= kChunkBytes)
            write();
        return true;
    });
    if (!chunk.isEmpty())
        write();
}

void saveTreeFile(const ReportTreeModel &tree, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Error(QStringLiteral("Cannot create %1: %2").arg(path, file.errorString()));
    try {
        writeTreeText(tree, file);
    } catch (const Error &e) {
        throw Error(QStringLiteral("Cannot write %1: %2").arg(path, e.message()));
    }
    if (!file.flush())
        throw Error(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
}

} // namespace telvoro
