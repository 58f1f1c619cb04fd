#include "Inkbay/Editor/Views/ViewportMetrics.h"

#include <QWidget>

#include <algorithm>
#include <limits>

namespace Inkbay {

ViewportMetrics::ViewportMetrics(const QWidget &widget) : m_widget(widget)
{
    refresh();
}

ViewportMetrics::~ViewportMetrics() = default;

bool ViewportMetrics::refresh()
{
    std::array<int, PdmDevicePixelRatioScaled + 1> values{};
    values[PdmWidth] = m_widget.width();
    values[PdmHeight] = m_widget.height();
    values[PdmWidthMM] = m_widget.widthMM();
    values[PdmHeightMM] = m_widget.heightMM();
    // A widget has no answer of its own for its colours (it warns, on the error output, at every
    // asking): the count follows from the depth.
    values[PdmDepth] = m_widget.depth();
    values[PdmNumColors] = values[PdmDepth] >= 31 ? std::numeric_limits<int>::max() : 1 << std::max(values[PdmDepth], 0);
    values[PdmDpiX] = m_widget.logicalDpiX();
    values[PdmDpiY] = m_widget.logicalDpiY();
    values[PdmPhysicalDpiX] = m_widget.physicalDpiX();
    values[PdmPhysicalDpiY] = m_widget.physicalDpiY();
    values[PdmDevicePixelRatio] = int(m_widget.devicePixelRatioF());
    values[PdmDevicePixelRatioScaled] = int(m_widget.devicePixelRatioF() * devicePixelRatioFScale());
    if (values == m_values)
        return false;
    m_values = values;
    return true;
}

int ViewportMetrics::metric(PaintDeviceMetric metric) const
{
    if (metric >= 0 && size_t(metric) < m_values.size())
        return m_values[size_t(metric)];
    return QPaintDevice::metric(metric);
}

}  // namespace Inkbay
