// The table file's writer: rows handed over as stored texts wait in a batch
// and are written by flush() with statements of fewer rows; whatever the
// count and wherever the flushes fall, the table holds every row once, in
// the order written, with its values as given.

#include "db/callsstore.h"
#include "db/tables.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace telvoro;
using namespace telvoro::db;

class TestCallsWriter : public QObject
{
    Q_OBJECT

private slots:
    void storedRowsKeepTheirOrder_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("flushEvery"); // 0: only at the end
        QTest::newRow("one row") << 1 << 0;
        QTest::newRow("one short of a batch") << 255 << 0;
        QTest::newRow("a batch") << 256 << 0;
        QTest::newRow("a batch and one") << 257 << 0;
        QTest::newRow("every smaller statement") << 256 + 255 << 0;
        QTest::newRow("flushes between batches") << 1000 << 77;
        QTest::newRow("a flush after every row") << 20 << 1;
    }

    void storedRowsKeepTheirOrder()
    {
        QFETCH(int, rows);
        QFETCH(int, flushEvery);
        QTemporaryDir dir;
        prepareDataFolder(dir.path());
        const std::unique_ptr<CallsStore> table = openCallsStore(dir.path());
        {
            WriteTransaction transaction = table->beginWrite();
            const std::unique_ptr<CallsWriter> writer = table->writer();
            // The texts must stay until the flush: kept for the whole run.
            std::vector<QByteArray> texts;
            texts.reserve(size_t(rows));
            for (int i = 0; i < rows; ++i) {
                texts.push_back(QByteArray::number(1000000 + i));
                StoredCall call;
                call.callData = "2004-03-01";
                call.callTime = "12:00:00";
                call.type = i % 3 == 0 ? std::optional<int>() : std::optional<int>(i % 7);
                call.direction = "Киевстар";
                call.abonNumber = texts.back();
                call.hasNumberTel = i % 2 == 0;
                call.numberTel = texts.back();
                call.timeCall = i;
                call.price = i / 4.0;
                call.priceTarif = 0.5;
                call.month = 3;
                writer->writeStored(call);
                if (flushEvery > 0 && (i + 1) % flushEvery == 0)
                    writer->flush();
            }
            writer->flush();
            transaction.commit();
        }
        QCOMPARE(table->count(), qint64(rows));
        const std::unique_ptr<CallsCursor> cursor = table->cursor();
        int i = 0;
        while (cursor->next()) {
            const CallRow &r = cursor->row();
            const QByteArray number = QByteArray::number(1000000 + i);
            QCOMPARE(r.abonNumber.toByteArray(), number);
            QCOMPARE(r.hasType, i % 3 != 0);
            if (r.hasType)
                QCOMPARE(r.type, i % 7);
            QCOMPARE(r.hasNumberTel, i % 2 == 0);
            if (r.hasNumberTel)
                QCOMPARE(r.numberTel.toByteArray(), number);
            QCOMPARE(QString::fromUtf8(r.direction), QStringLiteral("Киевстар"));
            QCOMPARE(r.timeCall, qint64(i));
            QCOMPARE(r.price, i / 4.0);
            ++i;
        }
        QCOMPARE(i, rows);
    }
};

QTEST_GUILESS_MAIN(TestCallsWriter)
#include "test_callswriter.moc"
