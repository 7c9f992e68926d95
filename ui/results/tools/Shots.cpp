// kxv_results_shots OUTDIR: renders the validation results dialog offscreen into PNG files,
// one per tab and list mode, for a person to look over.
#include <QApplication>
#include <QDir>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "ui/results/ResultsDialogShots.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kxv_results_shots OUTDIR\n");
        return 2;
    }
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication app(argc, argv);
    const QString out = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(out)) {
        std::fprintf(stderr, "kxv_results_shots: cannot create %s\n", argv[1]);
        return 1;
    }
    try {
        RenderResultsDialogShots(out);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kxv_results_shots: %s\n", error.what());
        return 1;
    }
    return 0;
}
