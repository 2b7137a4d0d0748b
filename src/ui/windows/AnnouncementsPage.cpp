/*
 * Builds a grid of check boxes and spin boxes over two live objects, the announcer and the
 * feed-loss alarm, and keeps no choice of its own. A user's edit goes straight to a setter of one
 * of the two; their Changed signals lead back to Update, which reads the values again and shows
 * them. That round trip must not start over, so check boxes report through clicked, which
 * setChecked does not emit, and spin boxes are filled with their signals blocked. The constructor
 * creates the controls before it calls Update, which touches them all.
 */
#include "ui/windows/AnnouncementsPage.h"

#include "pravel/announce/AlertAnnouncer.h"
#include "pravel/announce/FeedLossAlarm.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSpinBox>

namespace {

// An interval of the announcer, shown in seconds to the tenth within the announcer's bounds.
QDoubleSpinBox *IntervalBox(QWidget *parent)
{
    auto *box = new QDoubleSpinBox(parent);
    box->setDecimals(1);
    box->setSingleStep(0.5);
    // The range is in seconds while the bounds are in milliseconds. Dividing as a double keeps the
    // fraction: a bound of 1500 would give 1.5, where integer division gives 1.
    box->setRange(double(TAlertAnnouncer::ShortestInterval.count()) / 1000,
                  double(TAlertAnnouncer::LongestInterval.count()) / 1000);
    box->setSuffix(QStringLiteral(" s"));
    return box;
}

std::chrono::milliseconds Milliseconds(double seconds)
{
    // Rounded rather than cut, because a decimal such as 0.1 has no exact double and the product
    // may land just below the whole number. 2.5 gives 2500.
    return std::chrono::milliseconds(qRound64(seconds * 1000));
}

double Seconds(std::chrono::milliseconds interval)
{
    return double(interval.count()) / 1000;
}

} // namespace

TAnnouncementsPage::TAnnouncementsPage(TAlertAnnouncer &announcer, TFeedLossAlarm &feedLossAlarm,
                                       QWidget *parent)
    : QWidget(parent), m_announcer(announcer), m_feedLossAlarm(feedLossAlarm),
      m_mute(new QCheckBox(QStringLiteral("Mute All Sounds"), this)),
      m_soundCooldown(IntervalBox(this)), m_notifyInterval(IntervalBox(this)),
      m_feedLossSound(new QCheckBox(QStringLiteral("Sound When the Feed Is Lost"), this)),
      m_feedLossNotify(new QCheckBox(QStringLiteral("Notify When the Feed Is Lost or Back"), this)),
      m_feedLossDelay(new QSpinBox(this))
{
    setObjectName(QStringLiteral("Alerts"));
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setVerticalSpacing(2);
    grid->addWidget(m_mute, 0, 0, 1, 4);
    // The order must be that of TAlertAnnouncer::TChoice, since the column number is cast to it
    // when a box is clicked and when it is filled.
    const char *const headers[] = {"Sound", "Notify", "Watchlist only"};
    for (int column = 0; column < 3; ++column)
        grid->addWidget(new QLabel(QString::fromLatin1(headers[column])), 1, column + 1,
                        Qt::AlignHCenter);
    // Row 0 holds the mute and row 1 the headers, so window 1 stands in row 2. Window numbers
    // start at 1 but m_boxes at 0, hence the id - 1 below.
    for (int id = 1; id <= AlertWindowCount; ++id) {
        grid->addWidget(new QLabel(QString::fromLatin1(AlertWindowInfo(id)->Caption)), id + 1, 0);
        for (int column = 0; column < 3; ++column) {
            auto *box = new QCheckBox(this);
            // The caption and the header are separate labels, so the box carries both in its
            // accessible name.
            box->setAccessibleName(QString::fromLatin1(AlertWindowInfo(id)->Caption) +
                                   QLatin1Char(' ') + QString::fromLatin1(headers[column]));
            grid->addWidget(box, id + 1, column + 1, Qt::AlignHCenter);
            connect(box, &QCheckBox::clicked, this, [this, id, column](bool on) {
                m_announcer.SetChoice(id, TAlertAnnouncer::TChoice(column), on);
            });
            m_boxes[std::size_t(id - 1)][std::size_t(column)] = box;
        }
    }
    // The first free row: with eight windows the last one is in row 9 and this is 10. It advances
    // with each line added, also inside addLabelled, which holds it by reference, so the order of
    // the calls is the order on the page.
    int row = AlertWindowCount + 2;
    const auto addLabelled = [&](const QString &text, QWidget *field) {
        auto *label = new QLabel(text, this);
        label->setBuddy(field);
        grid->addWidget(label, row, 0);
        grid->addWidget(field, row++, 1, 1, 3);
    };
    grid->setRowMinimumHeight(row++, 6);
    addLabelled(QStringLiteral("Chime cooldown:"), m_soundCooldown);
    m_soundCooldown->setToolTip(QStringLiteral("A window chimes at most once in this time."));
    addLabelled(QStringLiteral("Notification interval:"), m_notifyInterval);
    m_notifyInterval->setToolTip(
        QStringLiteral("A window shows at most one desktop notification in this time."));
    grid->setRowMinimumHeight(row++, 6);
    grid->addWidget(m_feedLossSound, row++, 0, 1, 4);
    grid->addWidget(m_feedLossNotify, row++, 0, 1, 4);
    m_feedLossDelay->setRange(int(TFeedLossAlarm::ShortestDelay.count()),
                              int(TFeedLossAlarm::LongestDelay.count()));
    m_feedLossDelay->setSuffix(QStringLiteral(" s"));
    addLabelled(QStringLiteral("Feed lost after:"), m_feedLossDelay);
    m_feedLossDelay->setToolTip(
        QStringLiteral("The feed's loss is announced once it has lasted this long."));
    // The row after the last field takes the spare height, which keeps the lines above together at
    // the top.
    grid->setRowStretch(row, 1);
    grid->setColumnStretch(0, 1);
    connect(m_mute, &QCheckBox::clicked, this, [this](bool on) { m_announcer.SetMuted(on); });
    connect(m_soundCooldown, &QDoubleSpinBox::valueChanged, this,
            [this](double seconds) { m_announcer.SetSoundCooldown(Milliseconds(seconds)); });
    connect(m_notifyInterval, &QDoubleSpinBox::valueChanged, this,
            [this](double seconds) { m_announcer.SetNotifyInterval(Milliseconds(seconds)); });
    connect(m_feedLossSound, &QCheckBox::clicked, this,
            [this](bool on) { m_feedLossAlarm.SetSound(on); });
    connect(m_feedLossNotify, &QCheckBox::clicked, this,
            [this](bool on) { m_feedLossAlarm.SetNotify(on); });
    connect(m_feedLossDelay, &QSpinBox::valueChanged, this,
            [this](int seconds) { m_feedLossAlarm.SetDelay(std::chrono::seconds(seconds)); });
    connect(&m_announcer, &TAlertAnnouncer::Changed, this, &TAnnouncementsPage::Update);
    connect(&m_feedLossAlarm, &TFeedLossAlarm::Changed, this, &TAnnouncementsPage::Update);
    Update();
}

void TAnnouncementsPage::Update()
{
    // Showing a value is no choice of the trader's: it goes back to neither owner. A box that
    // already shows it is left alone, so that the one being typed in keeps its text as typed.
    const auto show = [](auto *box, auto value) {
        if (box->value() != value) {
            const QSignalBlocker blocked(box);
            box->setValue(value);
        }
    };
    show(m_soundCooldown, Seconds(m_announcer.SoundCooldown()));
    show(m_notifyInterval, Seconds(m_announcer.NotifyInterval()));
    show(m_feedLossDelay, int(m_feedLossAlarm.Delay().count()));
    m_feedLossSound->setChecked(m_feedLossAlarm.Sound());
    m_feedLossNotify->setChecked(m_feedLossAlarm.Notify());
    m_mute->setChecked(m_announcer.Muted());
    for (int id = 1; id <= AlertWindowCount; ++id)
        for (int column = 0; column < TAlertAnnouncer::ChoiceCount; ++column)
            Box(id, column)->setChecked(m_announcer.Choice(id, TAlertAnnouncer::TChoice(column)));
}
