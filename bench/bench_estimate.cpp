// The estimate of 2000 tracks through the main window, against one stat process printing the
// sizes of the same files. The tree is measured as the drive offers it, and once more with every
// name in lower case, as CD file systems on Linux often show them, where each component of each
// path is looked up without regard to case.

#include "bench.h"

#include "app/messages.h"
#include "platform/ui/listbox.h"

#include <QApplication>
#include <QPlainTextEdit>

using namespace conwav;

namespace {

constexpr int kTracks = 2000;
constexpr int kRuns = 11;

bool measure(const char* figure, bool lowerCase)
{
    bench::Scratch s;
    const QString quality = s.cd
        + (lowerCase ? QStringLiteral("/mono/8bit/11025hz") : QStringLiteral("/Mono/8Bit/11025Hz"));
    QDir().mkpath(quality);
    QStringList stat { QStringLiteral("stat"), QStringLiteral("-c"), QStringLiteral("%s") };
    double total = 0;
    for (int i = 1; i <= kTracks; ++i) {
        const QString name = QStringLiteral("%1iste%2.wav")
                                 .arg(QChar(lowerCase ? u'p' : u'P'))
                                 .arg(i, 4, 10, QLatin1Char('0'));
        const QString path = quality + u'/' + name;
        QFile f(path);
        const qint64 length = 1000000 + 37 * qint64(i);
        if (!f.open(QIODevice::WriteOnly) || !f.resize(length))
            return false;
        total = double(float(total + double(length)));
        stat.append(path);
    }
    const QString expected = msg::TailleAvant
        + QString::number(std::floor(total / 1024000.0), 'f', 0) + msg::TailleApres;

    Form1 form(s.platform());
    for (int i = 1; i <= kTracks; ++i)
        form.List1->AddItem(QStringLiteral("piste%1.cda").arg(i, 4, 10, QLatin1Char('0')));

    std::vector<double> conwav, reference;
    // Once each before timing: the directory entries are in the cache for both.
    form.Command1_Click();
    bench::run(stat);
    for (int run = 0; run < kRuns; ++run) {
        const auto estimate = [&] {
            conwav.push_back(bench::seconds([&] { form.Command1_Click(); }));
        };
        const auto sizes = [&] {
            reference.push_back(bench::seconds([&] { bench::run(stat); }));
        };
        if (run % 2 == 0) {
            estimate();
            sizes();
        } else {
            sizes();
            estimate();
        }
        if (form.Text1->toPlainText() != expected) {
            std::fprintf(stderr, "bench_estimate: unexpected result \"%s\"\n",
                qPrintable(form.Text1->toPlainText()));
            return false;
        }
    }
    bench::report(figure, "stat", conwav, reference);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // "bench_estimate estimate" measures the first figure alone (for a profiler).
    const bool firstOnly = argc > 1 && qstrcmp(argv[1], "estimate") == 0;
    if (!measure("estimate", false) || (!firstOnly && !measure("estimate-lower-case", true)))
        return 1;
    return 0;
}
