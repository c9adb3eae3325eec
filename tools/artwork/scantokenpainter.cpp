#include "scantokenpainter.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QRadialGradient>

#include <array>

namespace {

const QColor cardColor(0xd7, 0xec, 0xfb);
const QColor cardGlow(0xf2, 0xf9, 0xff);
const QColor skin(0xf5, 0xc7, 0xa1);
const QColor skinShade(0xe3, 0xa7, 0x7e);
const QColor skinLine(0xb9, 0x7a, 0x55);
const QColor nail(0xfb, 0xe3, 0xd3);
const QColor sleeve(0x2f, 0x6f, 0xb3);
const QColor sleeveLine(0x22, 0x52, 0x86);
const QColor phoneBody(0xfd, 0xfd, 0xfd);
const QColor phoneLine(0x9a, 0xa7, 0xb4);
const QColor screen(0x1d, 0x27, 0x33);
const QColor qrDark(0x14, 0x18, 0x1d);

// The phone, in its own coordinates: centred on the origin, upright.
const QRectF phoneRect(-78, -140, 156, 280);
const QRectF screenRect(-68, -112, 136, 218);

// Where the phone stands in the picture and how far it leans.
const QPointF phoneCentre(236, 150);
constexpr qreal phoneTilt = 9; // degrees, clockwise
constexpr qreal phoneScale = 0.9;

QPen outline(const QColor &color, qreal width = 2.5)
{
    QPen pen(color, width);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    return pen;
}

// A finger as a rounded bar from base to tip.
QPainterPath fingerPath(const QPointF &base, const QPointF &tip, qreal thickness)
{
    QPainterPath line(base);
    line.lineTo(tip);
    QPainterPathStroker stroker;
    stroker.setWidth(thickness);
    stroker.setCapStyle(Qt::RoundCap);
    return stroker.createStroke(line).simplified();
}

// The data modules are fixed pseudo-random bits, so the picture is the same on
// every run.
bool dataModule(int row, int column)
{
    quint32 x = quint32(row * 131 + column * 71 + 17);
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return (x * 2654435761u) >> 31;
}

bool inFinder(int row, int column, int size)
{
    const auto inSquare = [](int r, int c) { return r >= 0 && r < 8 && c >= 0 && c < 8; };
    return inSquare(row, column) || inSquare(row, column - (size - 8))
        || inSquare(row - (size - 8), column);
}

} // namespace

QImage ScanTokenPainter::paint() const
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    paintBackground(p);

    p.translate(phoneCentre);
    p.rotate(phoneTilt);
    p.scale(phoneScale, phoneScale);
    paintHandBehind(p);
    paintPhone(p);
    paintHandFront(p);
    p.end();
    return image;
}

void ScanTokenPainter::paintBackground(QPainter &p) const
{
    const QRectF card(0, 0, width, height);
    QRadialGradient glow(phoneCentre, 230);
    glow.setColorAt(0, cardGlow);
    glow.setColorAt(1, cardColor);
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawRoundedRect(card, 26, 26);

    // Two soft rings behind the phone: "the code is being read".
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < 2; ++i) {
        QColor ring(0x9c, 0xcb, 0xef, 150 - 60 * i);
        p.setPen(QPen(ring, 3));
        const qreal r = 185 + 28 * i;
        p.drawArc(QRectF(phoneCentre.x() - r, phoneCentre.y() - r, 2 * r, 2 * r), 20 * 16, 50 * 16);
        p.drawArc(QRectF(phoneCentre.x() - r, phoneCentre.y() - r, 2 * r, 2 * r), 110 * 16, 50 * 16);
    }
}

void ScanTokenPainter::paintHandBehind(QPainter &p) const
{
    // Forearm running out of the picture, with a shirt cuff.
    QPainterPath arm;
    arm.moveTo(-62, 120);
    arm.lineTo(48, 120);
    arm.lineTo(40, 330);
    arm.lineTo(-78, 330);
    arm.closeSubpath();
    p.setPen(outline(skinLine));
    p.setBrush(skin);
    p.drawPath(arm);

    QPainterPath cuff;
    cuff.moveTo(-84, 200);
    cuff.cubicTo(-40, 190, 10, 190, 52, 200);
    cuff.lineTo(48, 330);
    cuff.lineTo(-92, 330);
    cuff.closeSubpath();
    p.setPen(outline(sleeveLine));
    p.setBrush(sleeve);
    p.drawPath(cuff);
    p.setPen(outline(sleeveLine.lighter(130), 2));
    p.drawLine(QPointF(-82, 214), QPointF(50, 214));

    // Palm: its heel shows below the phone, the ball of the thumb to the left.
    QPainterPath palm;
    palm.moveTo(-70, 40);
    palm.cubicTo(-112, 70, -108, 150, -70, 178);
    palm.cubicTo(-40, 200, 30, 200, 60, 175);
    palm.cubicTo(92, 150, 98, 90, 86, 40);
    palm.closeSubpath();
    QLinearGradient palmShade(QPointF(0, 120), QPointF(0, 200));
    palmShade.setColorAt(0, skin);
    palmShade.setColorAt(1, skinShade);
    p.setPen(outline(skinLine));
    p.setBrush(palmShade);
    p.drawPath(palm);
}

void ScanTokenPainter::paintPhone(QPainter &p) const
{
    // Shadow, body, screen.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x3b, 0x5a, 0x78, 45));
    p.drawRoundedRect(phoneRect.translated(7, 8), 26, 26);

    QLinearGradient body(phoneRect.topLeft(), phoneRect.bottomRight());
    body.setColorAt(0, Qt::white);
    body.setColorAt(1, phoneBody.darker(106));
    p.setPen(outline(phoneLine, 3));
    p.setBrush(body);
    p.drawRoundedRect(phoneRect, 26, 26);

    p.setPen(Qt::NoPen);
    p.setBrush(screen);
    p.drawRoundedRect(screenRect, 10, 10);

    // Earpiece and camera above the screen, home button below it.
    p.setBrush(phoneLine);
    p.drawRoundedRect(QRectF(-18, -128, 36, 6), 3, 3);
    p.drawEllipse(QPointF(30, -125), 4, 4);
    p.setPen(outline(phoneLine, 2.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(0, 123), 10, 10);

    // A faint status bar and a caption bar on the screen, as a payment app shows.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x3a, 0x48, 0x58));
    p.drawRoundedRect(QRectF(-56, -104, 40, 5), 2.5, 2.5);
    p.drawRoundedRect(QRectF(38, -104, 18, 5), 2.5, 2.5);
    p.setBrush(QColor(0x4f, 0x9d, 0xe8));
    p.drawRoundedRect(QRectF(-40, 72, 80, 12), 6, 6);

    p.save();
    p.translate(0, -14);
    paintQrCode(p, 116);
    p.restore();
}

void ScanTokenPainter::paintQrCode(QPainter &p, qreal side) const
{
    constexpr int size = 21;
    constexpr int quiet = 2;
    const qreal module = side / (size + 2 * quiet);
    const QRectF plate(-side / 2, -side / 2, side, side);

    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(plate, 6, 6);

    const QPointF origin = plate.topLeft() + QPointF(quiet * module, quiet * module);
    const auto cell = [&](int row, int column, int rows = 1, int columns = 1) {
        return QRectF(origin.x() + column * module, origin.y() + row * module, columns * module,
                      rows * module);
    };

    p.setBrush(qrDark);
    for (int row = 0; row < size; ++row) {
        for (int column = 0; column < size; ++column) {
            if (inFinder(row, column, size))
                continue;
            const bool timing = row == 6 || column == 6;
            const bool dark = timing ? ((row + column) % 2 == 0) : dataModule(row, column);
            if (dark)
                p.drawRect(cell(row, column).adjusted(-0.15, -0.15, 0.15, 0.15));
        }
    }

    // The three finder squares: 7 x 7 ring, 3 x 3 centre.
    const std::array<QPoint, 3> corners = {QPoint(0, 0), QPoint(0, size - 7), QPoint(size - 7, 0)};
    for (const QPoint &c : corners) {
        const QRectF outer = cell(c.x(), c.y(), 7, 7);
        QPainterPath ring;
        ring.addRect(outer);
        ring.addRect(outer.adjusted(module, module, -module, -module));
        ring.setFillRule(Qt::OddEvenFill);
        p.drawPath(ring);
        p.drawRect(cell(c.x() + 2, c.y() + 2, 3, 3));
    }
}

void ScanTokenPainter::paintHandFront(QPainter &p) const
{
    // Fingertips over the right edge of the phone, nails towards the viewer.
    const std::array<qreal, 4> rows = {-18, 16, 49, 80};
    const std::array<qreal, 4> thickness = {31, 31, 29, 25};
    const std::array<qreal, 4> reach = {60, 58, 60, 64};
    for (size_t i = 0; i < rows.size(); ++i) {
        const QPointF tip(reach[i], rows[i]);
        const QPainterPath finger = fingerPath(
            QPointF(92, rows[i] + 2), tip + QPointF(thickness[i] / 2 - 2, 0), thickness[i]);
        p.setPen(outline(skinLine));
        p.setBrush(skin);
        p.drawPath(finger);
        // A crease where the finger bends round the edge.
        p.setPen(outline(skinShade, 1.6));
        p.drawLine(QPointF(84, rows[i] - thickness[i] / 2 + 8),
                   QPointF(84, rows[i] + thickness[i] / 2 - 8));
    }

    // The thumb comes up from the ball of the hand over the left edge.
    QPainterPath thumbLine(QPointF(-96, 150));
    thumbLine.cubicTo(QPointF(-92, 118), QPointF(-80, 96), QPointF(-56, 74));
    QPainterPathStroker stroker;
    stroker.setWidth(34);
    stroker.setCapStyle(Qt::RoundCap);
    const QPainterPath thumb = stroker.createStroke(thumbLine).simplified();
    QLinearGradient thumbShade(QPointF(-100, 150), QPointF(-50, 70));
    thumbShade.setColorAt(0, skinShade);
    thumbShade.setColorAt(1, skin);
    p.setPen(outline(skinLine));
    p.setBrush(thumbShade);
    p.drawPath(thumb);

    // Thumbnail.
    p.save();
    p.translate(-53, 71);
    p.rotate(-45);
    p.setPen(outline(skinShade, 1.8));
    p.setBrush(nail);
    p.drawRoundedRect(QRectF(-9, -11, 18, 16), 7, 7);
    p.restore();
}
