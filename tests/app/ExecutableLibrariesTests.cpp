// The libraries the built program names, read from its dynamic section: the loader searches them for
// every symbol in this order, so the ones that answer nearly every lookup come first.

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <elf.h>

#include <cstring>
#include <optional>

namespace {

template <typename T>
std::optional<T> at(const QByteArray &file, quint64 offset)
{
    if (offset > quint64(file.size()) || quint64(file.size()) - offset < sizeof(T))
        return std::nullopt;
    T value;
    std::memcpy(&value, file.constData() + offset, sizeof(T));
    return value;
}

// The DT_NEEDED names of a 64-bit ELF file, in the order it names them; empty when it has none or is
// not one.
QStringList neededLibraries(const QByteArray &file)
{
    const auto header = at<Elf64_Ehdr>(file, 0);
    if (!header || std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 || header->e_ident[EI_CLASS] != ELFCLASS64)
        return {};
    std::optional<Elf64_Phdr> dynamic;
    QList<Elf64_Phdr> loads;
    for (int i = 0; i < header->e_phnum; ++i) {
        const auto segment = at<Elf64_Phdr>(file, header->e_phoff + quint64(i) * header->e_phentsize);
        if (!segment)
            return {};
        if (segment->p_type == PT_DYNAMIC)
            dynamic = segment;
        if (segment->p_type == PT_LOAD)
            loads.append(*segment);
    }
    if (!dynamic)
        return {};
    // The string table is named by its address once loaded: its place in the file is found through
    // the segment that loads it.
    const auto fileOffset = [&](quint64 address) -> std::optional<quint64> {
        for (const Elf64_Phdr &load : loads)
            if (address >= load.p_vaddr && address < load.p_vaddr + load.p_filesz)
                return load.p_offset + (address - load.p_vaddr);
        return std::nullopt;
    };
    std::optional<quint64> strings;
    QList<quint64> needed;
    for (quint64 offset = dynamic->p_offset; offset + sizeof(Elf64_Dyn) <= dynamic->p_offset + dynamic->p_filesz; offset += sizeof(Elf64_Dyn)) {
        const auto entry = at<Elf64_Dyn>(file, offset);
        if (!entry || entry->d_tag == DT_NULL)
            break;
        if (entry->d_tag == DT_STRTAB)
            strings = fileOffset(entry->d_un.d_ptr);
        if (entry->d_tag == DT_NEEDED)
            needed.append(entry->d_un.d_val);
    }
    if (!strings)
        return {};
    QStringList names;
    for (const quint64 name : needed) {
        const quint64 start = *strings + name;
        if (start >= quint64(file.size()))
            return {};
        names.append(QString::fromLatin1(file.constData() + start));
    }
    return names;
}

}  // namespace

TEST(ExecutableLibraries, QtsCoreTheRunTimesAndQtsGuiLibrariesComeFirst)
{
    QFile executable(QStringLiteral(INKBAY_EXECUTABLE));
    ASSERT_TRUE(executable.open(QIODevice::ReadOnly)) << INKBAY_EXECUTABLE;
    const QStringList needed = neededLibraries(executable.readAll());
    ASSERT_GE(needed.size(), 5) << needed.join(u' ').toStdString();
    EXPECT_EQ(needed.mid(0, 5), QStringList({QStringLiteral("libQt6Core.so.6"), QStringLiteral("libc.so.6"), QStringLiteral("libstdc++.so.6"),
                                             QStringLiteral("libQt6Gui.so.6"), QStringLiteral("libQt6Widgets.so.6")}))
        << needed.join(u' ').toStdString();
    QStringList once = needed;
    EXPECT_EQ(once.removeDuplicates(), 0) << "each named once";
}

// What the loader maps before the program runs, as it reports it: the network library and what it
// brings (Kerberos, the proxy resolver, the resolver) come only with the network module, loaded at the
// first request to the backend.
TEST(ExecutableLibraries, TheStartLoadsNoNetworkLibrary)
{
    QProcess loader;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_TRACE_LOADED_OBJECTS"), QStringLiteral("1"));
    loader.setProcessEnvironment(environment);
    loader.start(QStringLiteral(INKBAY_EXECUTABLE), {});
    ASSERT_TRUE(loader.waitForFinished(60000)) << "the loader's listing";
    const QByteArray listing = loader.readAllStandardOutput();
    ASSERT_TRUE(listing.contains("libQt6Core.so")) << listing.toStdString();
    for (const char *library : {"libQt6Network.so", "libQCoro6Network.so", "libkrb5.so", "libgssapi_krb5.so", "libproxy.so", "libresolv.so"})
        EXPECT_FALSE(listing.contains(library)) << library;
}
