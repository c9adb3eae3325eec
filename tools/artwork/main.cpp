/*
 * Renders one picture through ScanTokenPainter and saves it as PNG. A wrong argument count or a
 * failed save prints a message to stderr and gives exit code 1.
 */
#include "scantokenpainter.h"

#include <QGuiApplication>
#include <QTextStream>

// drawscantoken <output.png>: writes the scan dialog's picture.
int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        err << "usage: drawscantoken <output.png>\n";
        return 1;
    }
    const QImage image = ScanTokenPainter().paint();
    if (!image.save(args.at(1), "PNG")) {
        err << "cannot write " << args.at(1) << "\n";
        return 1;
    }
    return 0;
}
