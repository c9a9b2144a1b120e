/*
 * Builds the usage dialog from one UsageHistory read at construction. Each of the two tabs gets a
 * traffic chart and an online-time chart over the same points. Both go through BarChart, which
 * adds the category and value axes and, when the program's allowance belongs to that tab's period,
 * a dashed allowance line. The chart pointers are kept in charts_ by tab and kind.
 */
#include "console/gui/usage_chart_view.h"

#include <QDialogButtonBox>
#include <QGraphicsLayout>
#include <QLocale>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QtCharts/QBarCategoryAxis>
#include <QtCharts/QBarSeries>
#include <QtCharts/QBarSet>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#include <algorithm>

#include "console/core/program_limits.h"

namespace kestrel::console {
namespace {

// There is one category per point, in order: on the months tab the short month name with the year
// on a second line, on the days tab just the day of the month.
QStringList Categories(const std::vector<UsagePoint>& points, bool months) {
  QStringList out;
  QLocale locale;
  for (const UsagePoint& p : points) {
    if (months) {
      out << locale.monthName(p.date.month, QLocale::ShortFormat) + "\n" +
                 QString::number(p.date.year);
    } else {
      out << QString::number(p.date.day);
    }
  }
  return out;
}

// A horizontal line across every category at the allowance.
QLineSeries* AllowanceLine(const QString& name, double value, int count) {
  auto* line = new QLineSeries;
  line->setName(name);
  // Category i is centred on i; the line spans the outer halves too.
  line->append(-0.5, value);
  // With count 31 the line runs from -0.5 to 30.5, so it covers the first and last bars whole.
  line->append(count - 0.5, value);
  QPen pen(QColor(0xc0, 0x30, 0x30));
  pen.setWidth(2);
  pen.setStyle(Qt::DashLine);
  line->setPen(pen);
  return line;
}

QChart* NewChart(const QString& title) {
  auto* chart = new QChart;
  chart->setTitle(title);
  chart->legend()->setAlignment(Qt::AlignBottom);
  chart->setAnimationOptions(QChart::NoAnimation);
  chart->layout()->setContentsMargins(0, 0, 0, 0);
  return chart;
}

// The series must be in the chart before it can attach to the chart's axes, so the order of these
// calls matters.
void Attach(QChart* chart, QAbstractSeries* series, QBarCategoryAxis* x, QValueAxis* y) {
  chart->addSeries(series);
  series->attachAxis(x);
  series->attachAxis(y);
}

}  // namespace

CUsageChartView::CUsageChartView(db::ConsoleDb* db, uint32_t user_id, const QString& name,
                                 QWidget* parent)
    : QDialog(parent) {
  setObjectName("CUsageChartView");
  setWindowTitle(user_id == 0 ? tr("Usage of My computer") : tr("Usage of %1").arg(name));
  // The history is read once, and both tabs, both kinds of chart and history() use this copy.
  history_ = ReadUsageHistory(db, user_id, Today());
  auto* layout = new QVBoxLayout(this);
  tabs_ = new QTabWidget(this);
  for (int tab = 0; tab < 2; ++tab) {
    bool months = tab == 1;
    // Tab 0 takes the daily points and tab 1 the monthly ones, matching charts_[tab] and the tab
    // captions.
    const std::vector<UsagePoint>& points = months ? history_.months : history_.days;
    auto* page = new QWidget(tabs_);
    auto* page_layout = new QVBoxLayout(page);
    QChartView* traffic = TrafficChart(points, months);
    QChartView* time = TimeChart(points, months);
    charts_[tab][0] = traffic->chart();
    charts_[tab][1] = time->chart();
    page_layout->addWidget(traffic, 3);
    page_layout->addWidget(time, 2);
    tabs_->addTab(page, months ? tr("Last 12 months") : tr("Last 31 days"));
  }
  layout->addWidget(tabs_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  // The Close button has the reject role, so the box's rejected signal closes the dialog.
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  resize(900, 640);
}

QChartView* CUsageChartView::TrafficChart(const std::vector<UsagePoint>& points, bool months) {
  auto* received = new QBarSet(tr("Received, Mb"));
  auto* sent = new QBarSet(tr("Sent, Mb"));
  received->setColor(QColor(0x3d, 0x6f, 0xb6));
  sent->setColor(QColor(0xf0, 0xa8, 0x30));
  double top = 0;
  for (const UsagePoint& p : points) {
    *received << p.received_mb;
    *sent << p.sent_mb;
    // The taller of the two bars at each point sets the axis top, so 40 received and 55 sent gives
    // 55.
    top = std::max({top, p.received_mb, p.sent_mb});
  }
  auto* bars = new QBarSeries;
  bars->append(received);
  bars->append(sent);
  // The allowance's limit and period come from history_ and are the same for both tabs; BarChart
  // decides whether the line is drawn.
  return BarChart(tr("Traffic, Mb"), bars, top, "%.0f", points, months,
                  Allowance{tr("Allowance, Mb"), static_cast<double>(history_.traffic_limit_mb),
                            history_.traffic_period},
                  months ? "monthTraffic" : "dayTraffic");
}

QChartView* CUsageChartView::TimeChart(const std::vector<UsagePoint>& points, bool months) {
  auto* hours = new QBarSet(tr("Online, hours"));
  hours->setColor(QColor(0x4c, 0x9a, 0x5a));
  double top = 0;
  for (const UsagePoint& p : points) {
    *hours << p.online_hours;
    top = std::max(top, p.online_hours);
  }
  auto* bars = new QBarSeries;
  bars->append(hours);
  return BarChart(tr("Online, hours"), bars, top, "%.1f", points, months,
                  Allowance{tr("Allowance, hours"), static_cast<double>(history_.time_limit_hours),
                            history_.time_period},
                  months ? "monthTime" : "dayTime");
}

QChartView* CUsageChartView::BarChart(const QString& title, QBarSeries* bars, double top,
                                      const char* label_format,
                                      const std::vector<UsagePoint>& points, bool months,
                                      const Allowance& allowance, const char* name) {
  QChart* chart = NewChart(title);
  auto* x = new QBarCategoryAxis;
  x->append(Categories(points, months));
  auto* y = new QValueAxis;
  y->setLabelFormat(label_format);
  chart->addAxis(x, Qt::AlignBottom);
  chart->addAxis(y, Qt::AlignLeft);
  Attach(chart, bars, x, y);
  // The allowance is drawn where it is one of this chart's period.
  if (allowance.limit > 0 && allowance.period == (months ? kPeriodMonth : kPeriodDay)) {
    // Raising top keeps the line inside the axis, so bars up to 50 with a limit of 100 give a
    // range of 0 to 110 before rounding.
    top = std::max(top, allowance.limit);
    Attach(chart, AllowanceLine(allowance.label, allowance.limit, static_cast<int>(points.size())),
           x, y);
  }
  // This leaves ten percent headroom above the highest value. With no usage and no drawn
  // allowance, top is 0 and the range falls back to 0 to 1; applyNiceNumbers then widens the range
  // to round tick values.
  y->setRange(0, top > 0 ? top * 1.1 : 1);
  y->applyNiceNumbers();
  auto* view = new QChartView(chart, this);
  view->setRenderHint(QPainter::Antialiasing);
  view->setObjectName(name);
  return view;
}

}  // namespace kestrel::console
