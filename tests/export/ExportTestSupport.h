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

// SHA-256 over everything at and below the path, as lstat sees it: every name, every kind of item,
// every link's target and every file's bytes. Equal digests mean nothing there changed.
QByteArray contentDigest(const QString &path);

// A folder of the user's at the path, with a file in it and one in a folder below: what an export must
// never empty.
void makeUsersFolder(const QString &path);

}  // namespace ExportTest
