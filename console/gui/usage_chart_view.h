// CUsageChartView, the dialog "Usage": a program's use of the Internet, or
// the whole computer's, over time. The tab "Last 31 days" and the tab "Last
// 12 months" each hold two charts: megabytes received and sent as bars, and
// hours online as bars, each with the program's allowance of that period
// drawn as a line where one is set. The figures come from
// console/core/usage_history.h.
#pragma once

#include <QDialog>

#include "console/core/usage_history.h"

class QBarSeries;
class QChart;
class QChartView;
class QTabWidget;

namespace kestrel::console {

class CUsageChartView final : public QDialog {
  Q_OBJECT

 public:
  // user_id 0: the whole computer. name: the program's name for the caption.
  CUsageChartView(db::ConsoleDb* db, uint32_t user_id, const QString& name,
                  QWidget* parent = nullptr);
  const UsageHistory& history() const { return history_; }
  QTabWidget* tabs() const { return tabs_; }
  // Tab 0 days, 1 months; chart 0 traffic, 1 time.
  QChart* chart(int tab, int which) const { return charts_[tab][which]; }

 private:
  QChartView* TrafficChart(const std::vector<UsagePoint>& points, bool months);
  QChartView* TimeChart(const std::vector<UsagePoint>& points, bool months);
  // A program's allowance of one kind: drawn on the chart of its period.
  struct Allowance {
    QString label;
    double limit;
    int period;
  };
  // The chart of bars over the points' days or months, up to top (or the
  // allowance), named for tests.
  QChartView* BarChart(const QString& title, QBarSeries* bars, double top, const char* label_format,
                       const std::vector<UsagePoint>& points, bool months,
                       const Allowance& allowance, const char* name);

  UsageHistory history_;
  QTabWidget* tabs_;
  QChart* charts_[2][2] = {};
};

}  // namespace kestrel::console
