#pragma once

#include <QPaintDevice>

#include <array>

class QWidget;

namespace Inkbay {

// A widget's metrics (resolution, size, depth), as a paint device that answers them from what it read
// last. A document's layout asks its device for the resolution at every line it places; a widget
// finds its screen anew for each answer, through its parents, which in a long note is most of the
// work of laying out again after a key. Read again whenever they may have changed (see refresh()).
class ViewportMetrics final : public QPaintDevice {
public:
    explicit ViewportMetrics(const QWidget &widget);
    ~ViewportMetrics() override;
    ViewportMetrics(const ViewportMetrics &) = delete;
    ViewportMetrics &operator=(const ViewportMetrics &) = delete;

    // Reads the widget's metrics again; whether any changed.
    bool refresh();

    // Nothing is painted on it: it only answers the layout's questions.
    QPaintEngine *paintEngine() const override { return nullptr; }

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    const QWidget &m_widget;
    std::array<int, PdmDevicePixelRatioScaled + 1> m_values{};
};

}  // namespace Inkbay
