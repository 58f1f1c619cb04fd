#include "Inkbay/Library/LibraryReadAhead.h"

#include <QFileInfo>

#include <system_error>

namespace Inkbay {

LibraryReadAhead::LibraryReadAhead(QString file, qint64 lazyImageThresholdBytes, qint64 lazyRichTextThresholdBytes)
    : m_file(std::move(file)), m_lazyImageThresholdBytes(lazyImageThresholdBytes), m_lazyRichTextThresholdBytes(lazyRichTextThresholdBytes)
{
}

LibraryReadAhead::~LibraryReadAhead()
{
    // The database's connection and files go on this thread, once the worker is done with them.
    if (m_read.valid())
        m_read.wait();
}

std::shared_ptr<LibraryReadAhead> LibraryReadAhead::start(const QString &file, qint64 lazyImageThresholdBytes,
                                                          qint64 lazyRichTextThresholdBytes)
{
    std::shared_ptr<LibraryReadAhead> ahead(new LibraryReadAhead(file, lazyImageThresholdBytes, lazyRichTextThresholdBytes));
    try {
        ahead->m_read = std::async(std::launch::async, [file, lazyImageThresholdBytes, lazyRichTextThresholdBytes]() -> std::optional<Read> {
            // As the store decides whether there is a library: a dangling link counts, and is refused
            // when opened.
            if (!QFileInfo(file).exists() && !QFileInfo(file).isSymLink())
                return std::nullopt;
            Read read;
            read.database = std::make_unique<LibraryDatabase>(file, lazyImageThresholdBytes, lazyRichTextThresholdBytes);
            read.library = read.database->load();
            try {
                read.legacyImagesNormalized = read.database->legacyImagesNormalized();
            } catch (const std::exception &) {
                read.legacyImagesNormalized = false;  // normalised as if the marker were not set
            }
            return read;
        });
    } catch (const std::system_error &) {
        return nullptr;
    }
    return ahead;
}

std::optional<LibraryReadAhead::Read> LibraryReadAhead::take(const QString &file, qint64 lazyImageThresholdBytes,
                                                            qint64 lazyRichTextThresholdBytes)
{
    if (!m_read.valid() || file != m_file || lazyImageThresholdBytes != m_lazyImageThresholdBytes ||
        lazyRichTextThresholdBytes != m_lazyRichTextThresholdBytes)
        return std::nullopt;
    return m_read.get();
}

}  // namespace Inkbay
