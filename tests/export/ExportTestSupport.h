#pragma once

#include "tests/common/TestFiles.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace ExportTest {

struct ProcessResult {
    bool started = false;
    int exitCode = -1;
    QByteArray output;  // standard output and standard error together
};

// Runs a program with arguments (no shell) and waits up to the timeout.
ProcessResult run(const QString &program, const QStringList &arguments, int timeoutMs = 60000,
                  const QByteArray &input = {});

// Debian's interpreter, where python3-docx is installed; a python3 earlier on PATH may not have it.
QString systemPython();

using TestFiles::readFile;
using TestFiles::writeFile;

// Every file and folder below `folder`, relative, sorted.
QStringList treeOf(const QString &folder);

}  // namespace ExportTest
