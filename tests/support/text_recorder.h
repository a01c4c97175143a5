#pragma once

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <QTextItem>

#include <memory>
#include <optional>

// A paint device that keeps, instead of pixels, every piece of text painted on it: the text as
// laid out (an elided text ends with its ellipsis), the box it takes (from the baseline's start,
// its advance, ascent and descent) and the painter's clip around it (a text drawn into a rect too
// small for it is clipped to that rect). Tests paint a row or a widget on it and check that what
// the user reads lies within the space the screen gives it.
class TextRecorder : public QPaintDevice
{
public:
    struct Piece {
        QString text;
        QRectF box;
        std::optional<QRectF> clip; // none when the painter clipped nothing
    };

    TextRecorder() : m_engine(std::make_unique<Engine>(this)) {}
    ~TextRecorder() override = default;

    QPaintEngine *paintEngine() const override { return m_engine.get(); }
    const QList<Piece> &pieces() const { return m_pieces; }
    void clear() { m_pieces.clear(); }
    // The texts, in the order painted.
    QStringList texts() const
    {
        QStringList out;
        for (const Piece &piece : m_pieces)
            out << piece.text;
        return out;
    }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
        case PdmHeight:
            return 4000;
        case PdmWidthMM:
        case PdmHeightMM:
            return 1058;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmNumColors:
            return 0;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(QPaintDevice::devicePixelRatioFScale());
        }
        return 0;
    }

private:
    class Engine final : public QPaintEngine
    {
    public:
        explicit Engine(TextRecorder *device) : QPaintEngine(AllFeatures), m_device(device) {}
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState &state) override
        {
            if (state.state() & DirtyTransform)
                m_transform = state.transform();
        }
        void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
        void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
        void drawPath(const QPainterPath &) override {}
        void drawTextItem(const QPointF &p, const QTextItem &item) override
        {
            const QRectF box(p.x(), p.y() - item.ascent(), item.width(),
                             item.ascent() + item.descent());
            std::optional<QRectF> clip;
            if (painter()->hasClipping())
                clip = m_transform.mapRect(painter()->clipBoundingRect());
            m_device->m_pieces.append({item.text(), m_transform.mapRect(box), clip});
        }
        Type type() const override { return QPaintEngine::User; }

    private:
        TextRecorder *m_device;
        QTransform m_transform;
    };

    std::unique_ptr<Engine> m_engine;
    QList<Piece> m_pieces;
};
