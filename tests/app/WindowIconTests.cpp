#include "Inkbay/Design/WindowIcon.h"
#include "TableRows.h"

#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

using namespace Inkbay;

namespace {

// Pictures drawn ahead on another thread stand in for the toolkit's own drawing of the file: the window
// manager must get the very pixels it got before, at the same sizes in the same order, for each of the
// program's icon files.
TEST(WindowIcon, PicturesDrawnAheadAreTheToolkitsOwnPixels)
{
    forEachRow({QStringLiteral(":/quillnest/quillnest.svg"), QStringLiteral(":/quillnest/note.text.svg")}, [&](const QString &file) {
        SCOPED_TRACE(file.toStdString());
        const QIcon scalable(file);
        const QList<QImage> pictures = WindowIcon::draw(file);
        ASSERT_EQ(pictures.size(), qsizetype(std::size(WindowIcon::sizes)));
        const QIcon drawnAhead = WindowIcon::fromPictures(pictures);
        QList<QSize> expectedSizes;
        for (qsizetype i = 0; i < pictures.size(); ++i) {
            const QSize size(WindowIcon::sizes[i], WindowIcon::sizes[i]);
            expectedSizes.append(size);
            const QImage toolkit = scalable.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
            EXPECT_EQ(pictures[i].convertToFormat(QImage::Format_ARGB32), toolkit) << "size " << size.width();
            EXPECT_EQ(drawnAhead.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32), toolkit) << "size " << size.width();
        }
        EXPECT_EQ(drawnAhead.availableSizes(), expectedSizes);
    });
    EXPECT_TRUE(WindowIcon::draw(QStringLiteral(":/quillnest/no-such-icon.svg")).isEmpty());
}

}  // namespace
