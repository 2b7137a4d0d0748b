// "Load from File…" of the watchlist editor with a file at the size limit (1 MiB): a list of
// symbols (past the 10,000-symbol cap) and random bytes, each loaded into the real dialog, the
// text shown included. The baseline, in the same run: reading the same file and splitting it
// into lines. Prints `name: value` lines.

#include "ui/windows/WatchlistDialog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int Runs = 7;

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

template <typename Work> double MedianMs(Work work)
{
    std::vector<double> times;
    for (int run = 0; run < Runs; ++run) {
        QElapsedTimer clock;
        clock.start();
        work();
        times.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    return Median(times);
}

volatile qsizetype Sink;

void Measure(const char *name, const QString &fileName)
{
    const double load = MedianMs([&] {
        TWatchlistDialog dialog(TWatchlist{});
        Sink = Sink + dialog.LoadFile(fileName);
    });
    const double split = MedianMs([&] {
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly))
            return;
        Sink = Sink + file.read(TWatchlistDialog::MaxFileSize + 1).split('\n').size();
    });
    std::printf("watchlist load, 1 MiB %s: %.1f ms (goal < 100 ms)\n", name, load);
    std::printf("watchlist load, 1 MiB %s, baseline read and split: %.2f ms\n", name, split);
    std::printf("watchlist load, 1 MiB %s, ratio: %.1f\n", name, load / split);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QTemporaryDir folder;
    const auto write = [&](const char *name, const QByteArray &content) {
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return QString();
        return file.fileName();
    };

    QByteArray symbols;
    for (int n = 0; symbols.size() + 16 < TWatchlistDialog::MaxFileSize; ++n)
        symbols += "SYM" + QByteArray::number(n) + '\n';
    QByteArray noise(TWatchlistDialog::MaxFileSize, '\0');
    quint32 state = 12345;
    for (char &byte : noise) {
        state = state * 1664525u + 1013904223u;
        byte = char(state >> 24);
    }
    Measure("of symbols", write("symbols.txt", symbols));
    Measure("of random bytes", write("noise.bin", noise));
    return 0;
}
