/*
 * Encodes a plain one-colour picture in memory, without touching the disk.
 */
#pragma once

// Small, distinct PNG images for the benchmarks' notes.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>

inline QByteArray benchPng(int seed, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // 37 and 360 share no factor, so seeds 0 to 359 all differ in hue; seed 10 gives 370 % 360 =
    // 10.
    image.fill(QColor::fromHsv((seed * 37) % 360, 200, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}
