#pragma once

#include <QString>

namespace tr {

// A text for the cashier: a message key the host translates, and the Russian
// default text shown when it has no translation. The real host supplies this
// class; this header-only copy has the same shape.
class Tr
{
public:
    Tr() = default;
    Tr(const QString &key, const QString &defaultText) : mKey(key), mDefaultText(defaultText) { }
    Tr(const Tr &) = default;
    Tr &operator=(const Tr &) = default;
    virtual ~Tr() = default;

    bool operator==(const Tr &other) const
    {
        return mKey == other.mKey && mDefaultText == other.mDefaultText;
    }
    bool operator!=(const Tr &other) const { return !(*this == other); }

    void clear()
    {
        mKey.clear();
        mDefaultText.clear();
    }
    bool isEmpty() const { return mKey.isEmpty() && mDefaultText.isEmpty(); }

    QString getKey() const { return mKey; }
    QString getDefaultText() const { return mDefaultText; }

private:
    QString mKey;
    QString mDefaultText;
};

} // namespace tr
