#pragma once

#include <QAbstractItemModel>
#include <QAbstractItemModelTester>

#include <memory>

namespace telvoro::test {

// Holds Qt's rules for item models over model for as long as the returned
// object lives: the model is checked at once and after every change it
// announces; a broken rule fails the running test. Take one for every model
// of the program a test drives.
inline std::unique_ptr<QAbstractItemModelTester> checkModel(QAbstractItemModel *model)
{
    return std::make_unique<QAbstractItemModelTester>(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
}

} // namespace telvoro::test
