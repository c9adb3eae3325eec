#include "hosttool.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    // The host runs an event dispatcher on the thread that calls the
    // plug-in; the plug-in's HTTP exchanges need it.
    QCoreApplication app(argc, argv);
    HostTool tool(app.arguments().mid(1));
    return tool.run();
}
