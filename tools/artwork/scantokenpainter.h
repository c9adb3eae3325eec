#pragma once

#include <QImage>

class QPainter;

// Paints the picture of the host's QR-code scan dialog: a hand holding a white
// smartphone whose dark screen shows a QR code, on a light-blue card. Tells
// the cashier at a glance to scan the code on the buyer's phone.
class ScanTokenPainter
{
public:
    static constexpr int width = 453;
    static constexpr int height = 350;

    // A 453 x 350 ARGB image, transparent outside the card's rounded corners.
    QImage paint() const;

private:
    void paintBackground(QPainter &p) const;
    // The parts of the hand behind the phone: forearm, sleeve, palm, fingers.
    void paintHandBehind(QPainter &p) const;
    void paintPhone(QPainter &p) const;
    // A version-1-sized (21 x 21 modules) code with its three finder squares,
    // centred on the origin, side long.
    void paintQrCode(QPainter &p, qreal side) const;
    // Fingertips and thumb that wrap round the phone's edges onto its face.
    void paintHandFront(QPainter &p) const;
};
