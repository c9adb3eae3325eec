#include <log4qt/logmanager.h>

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

namespace Log4Qt {

namespace {

// Loggers are never destroyed: callers keep raw pointers to them, possibly
// from static destructors of plug-ins unloaded at exit.
struct Registry
{
    QMutex mutex;
    QHash<QString, Logger *> loggers;
    Logger *root = nullptr;
};

Registry &registry()
{
    static Registry *r = new Registry;
    return *r;
}

} // namespace

Logger *LogManager::rootLogger()
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    if (!r.root)
        r.root = new Logger(QStringLiteral("root"), nullptr);
    return r.root;
}

Logger *LogManager::logger(const QString &name)
{
    Logger *root = rootLogger();
    if (name.isEmpty() || name == QLatin1String("root"))
        return root;
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    Logger *&slot = r.loggers[name];
    if (!slot)
        slot = new Logger(name, root);
    return slot;
}

} // namespace Log4Qt
