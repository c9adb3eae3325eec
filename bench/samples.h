#pragma once

#include <QString>
#include <QVector>

// A series of measurements of one figure, in one unit, summarised as the
// benchmarks print it: median, 90th percentile, worst (largest) and mean.
class Samples
{
public:
    void add(double value) { values.append(value); }
    int count() const { return values.size(); }
    bool isEmpty() const { return values.isEmpty(); }

    double median() const { return quantile(0.5); }
    // The value below which the share q of the samples lie (nearest rank).
    double quantile(double q) const;
    double worst() const;
    double best() const;
    double mean() const;
    // How many samples exceed the given value.
    int countAbove(double value) const;

private:
    QVector<double> sorted() const;

    QVector<double> values;
};
