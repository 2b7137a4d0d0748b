#include "ui/windows/AnnouncementsPage.h"

#include "pravel/announce/AlertAnnouncer.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>

TAnnouncementsPage::TAnnouncementsPage(TAlertAnnouncer &announcer, QWidget *parent)
    : QWidget(parent), m_announcer(announcer),
      m_mute(new QCheckBox(QStringLiteral("Mute All Sounds"), this))
{
    setObjectName(QStringLiteral("Alerts"));
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setVerticalSpacing(2);
    grid->addWidget(m_mute, 0, 0, 1, 4);
    const char *const headers[] = {"Sound", "Notify", "Watchlist only"};
    for (int column = 0; column < 3; ++column)
        grid->addWidget(new QLabel(QString::fromLatin1(headers[column])), 1, column + 1,
                        Qt::AlignHCenter);
    for (int id = 1; id <= AlertWindowCount; ++id) {
        grid->addWidget(new QLabel(QString::fromLatin1(AlertWindowInfo(id)->Caption)), id + 1, 0);
        for (int column = 0; column < 3; ++column) {
            auto *box = new QCheckBox(this);
            box->setAccessibleName(QString::fromLatin1(AlertWindowInfo(id)->Caption) +
                                   QLatin1Char(' ') + QString::fromLatin1(headers[column]));
            grid->addWidget(box, id + 1, column + 1, Qt::AlignHCenter);
            connect(box, &QCheckBox::clicked, this, [this, id, column](bool on) {
                m_announcer.SetChoice(id, TAlertAnnouncer::TChoice(column), on);
            });
            m_boxes[std::size_t(id - 1)][std::size_t(column)] = box;
        }
    }
    grid->setRowStretch(AlertWindowCount + 2, 1);
    grid->setColumnStretch(0, 1);
    connect(m_mute, &QCheckBox::clicked, this, [this](bool on) { m_announcer.SetMuted(on); });
    connect(&m_announcer, &TAlertAnnouncer::Changed, this, &TAnnouncementsPage::Update);
    Update();
}

void TAnnouncementsPage::Update()
{
    m_mute->setChecked(m_announcer.Muted());
    for (int id = 1; id <= AlertWindowCount; ++id)
        for (int column = 0; column < TAlertAnnouncer::ChoiceCount; ++column)
            Box(id, column)->setChecked(m_announcer.Choice(id, TAlertAnnouncer::TChoice(column)));
}
