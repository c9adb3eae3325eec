#pragma once

#include <QSharedPointer>

#include <functional>

// A replaceable, process-wide creator for objects of T. Code that needs a T
// asks MockFactory<T>::creator() for one; a test assigns another callable to
// hand out substitutes (classes derived from T). There is one creator per T in
// the whole process: the member is a template static, which the toolchain
// emits as a unique symbol, so the plug-in and the program that loaded it
// share it. Adds no data and no virtual operations to T.
template<class T>
class MockFactory
{
public:
    using Creator = std::function<QSharedPointer<T>()>;

    static Creator creator;

    // A new T made by its default constructor, deleted with the last reference.
    static QSharedPointer<T> defaultCreator() { return QSharedPointer<T>(new T); }
};

template<class T>
typename MockFactory<T>::Creator MockFactory<T>::creator = [] {
    return MockFactory<T>::defaultCreator();
};
