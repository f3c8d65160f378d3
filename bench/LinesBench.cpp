// Catalogue parse, line list fills and sorts at the sizes a large service
// reaches: run by hand (bin/pxn_bench_lines).
#include "shell/LineCatalogue.h"
#include "lines/LineListModel.h"
#include "lines/LineRows.h"

#include <benchmark/benchmark.h>
#include <random>

using namespace pxn;

namespace {

// catalogueText encodes the addresses with these settings and lineRows gets the same ones, so both
// sides must keep using this one constant.
const DecoderSettings kDecoder{{5, 7, 3}, {4, 6, 5, 3}, 3};
const L2tpTexts kL2tp{QStringLiteral("支持"), QStringLiteral("不支持")};

// `areas` areas of `linesPerArea` lines each, in the back end's format.
QString catalogueText(int areas, int linesPerArea)
{
    // The fixed seed gives the same text in every run, so timings of different builds compare the
    // same catalogue.
    std::mt19937 random(7);
    QString text;
    // Allows about 60 characters a line, so appending rarely reallocates: 100000 lines reserve
    // 6000000 characters.
    text.reserve(qsizetype(areas) * linesPerArea * 60);
    for (int a = 0; a < areas; ++a) {
        text += QStringLiteral("[区域%1]\r\n").arg(a);
        for (int l = 0; l < linesPerArea; ++l) {
            const QString address =
                QStringLiteral("10.%1.%2.%3").arg(a % 256).arg((l / 256) % 256).arg(l % 256);
            // A record is the encoded address, a rate from 0% to 100%, 0 or 1, and a number from 1
            // to 7, such as "...,57%,1,4". The arg calls bind to the second literal alone, so a
            // percent sign in the encoded address is never taken for a placeholder.
            text += QStringLiteral("线路%1-%2=").arg(a).arg(l) + EncodeShuffled(address, kDecoder) +
                    QStringLiteral(",%1%,%2,%3\r\n")
                        .arg(random() % 101)
                        .arg(random() % 2)
                        .arg(random() % 7 + 1);
        }
    }
    return text;
}

// Latency texts as a batch test leaves them: mostly numbers, some failures.
void measure(LineListModel& model)
{
    // Seeded anew on each call, so BM_Sort gets the same delays in every iteration.
    std::mt19937 random(11);
    // Of ten rolls, 0 sets the failure text, 1 leaves the row alone and the other eight set a
    // number from 0 to 599. With 100000 rows about 133 share each number, so sorting by delay
    // meets many equal keys.
    for (int row = 0; row < model.rowCount(); ++row) {
        const unsigned roll = random() % 10;
        if (roll == 0)
            model.setDelay(row, QStringLiteral("禁ping"), true);
        else if (roll != 1) // "NA" stays on a tenth
            model.setDelay(row, QString::number(random() % 600));
    }
}

void BM_CatalogueParse10kLines(benchmark::State& state)
{
    // 20 areas of 500 lines make the 10000 items counted below; change the numbers together.
    const QString text = catalogueText(20, 500);
    for (auto _ : state)
        benchmark::DoNotOptimize(LineCatalogue::parse(text));
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_CatalogueParse10kLines)->Unit(benchmark::kMillisecond);

void BM_Fill(benchmark::State& state)
{
    const int rows = int(state.range(0));
    const LineCatalogue catalogue = LineCatalogue::parse(catalogueText(1, rows));
    const QString area = catalogue.areaNames().first();
    // The model outlives the iterations, so from the second one on setRows replaces a full list.
    LineListModel model;
    for (auto _ : state) {
        model.setRows(lineRows(catalogue, area, kL2tp, kDecoder));
        benchmark::DoNotOptimize(model.rowCount());
    }
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_Fill)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_Sort(benchmark::State& state)
{
    const int rows = int(state.range(0));
    const int column = int(state.range(1));
    const LineCatalogue catalogue = LineCatalogue::parse(catalogueText(1, rows));
    const QList<ps> filled = lineRows(catalogue, catalogue.areaNames().first(), kL2tp, kDecoder);
    LineListModel model;
    bool descending = false;
    for (auto _ : state) {
        // Sorting leaves the rows in order, so each iteration first restores the catalogue's order
        // and the delays, outside the measured time.
        state.PauseTiming();
        model.setRows(filled);
        measure(model);
        state.ResumeTiming();
        model.sort(column, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
        // Directions alternate, starting with ascending, so the reported time averages both.
        descending = !descending;
    }
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_Sort)
    ->ArgNames({"rows", "column"})
    ->Args({100000, LineListModel::Delay})
    ->Args({100000, LineListModel::Name})
    ->Args({100000, LineListModel::OnlineRate})
    ->Unit(benchmark::kMillisecond);

// A sort of rows already in order, as the 2-second re-sorts of a running
// batch test mostly meet them.
void BM_ResortMeasured(benchmark::State& state)
{
    const int rows = int(state.range(0));
    const LineCatalogue catalogue = LineCatalogue::parse(catalogueText(1, rows));
    LineListModel model;
    model.setRows(lineRows(catalogue, catalogue.areaNames().first(), kL2tp, kDecoder));
    // Measured once before the loop: the delays stay put, and every pass after the first meets
    // rows already sorted.
    measure(model);
    for (auto _ : state)
        model.sort(LineListModel::Delay, Qt::AscendingOrder);
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_ResortMeasured)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_FillAndSort(benchmark::State& state)
{
    const int rows = int(state.range(0));
    const LineCatalogue catalogue = LineCatalogue::parse(catalogueText(1, rows));
    const QString area = catalogue.areaNames().first();
    LineListModel model;
    for (auto _ : state) {
        model.setRows(lineRows(catalogue, area, kL2tp, kDecoder));
        model.sort(LineListModel::Name, Qt::DescendingOrder);
        // Delay is sorted last and so decides the final order. The delays are as lineRows leaves
        // them, since measure is not called here.
        model.sort(LineListModel::Delay, Qt::AscendingOrder);
    }
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_FillAndSort)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
