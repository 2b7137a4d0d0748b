/*
 * Reads From before To, so when both texts are bad the problem told is From's; range is filled in
 * only once both have been read.
 */
#include "journal/ReceivedRange.h"

#include "journal/TypedTime.h"

#include <tuple>

std::optional<TReceivedRange> TReceivedRange::FromTyped(const QString &from, const QString &to,
                                                        const std::function<QDate()> &day,
                                                        TProblem *problem)
{
    // The day is looked up once, however many ends want it.
    std::optional<QDate> known;
    const std::function<QDate()> once = [&] {
        // Two ends without a date therefore share one day, even if midnight passes between reading
        // them.
        if (!known)
            known = day();
        return *known;
    };
    TReceivedRange range;
    std::optional<TTypedTime> first;
    std::optional<TTypedTime> last;
    for (const auto &[end, text, typed] :
         {std::tuple(TProblem::From, &from, &first), std::tuple(TProblem::To, &to, &last)}) {
        if (text->trimmed().isEmpty())
            continue;
        QString why;
        *typed = ParseTypedTime(*text, once, &why);
        if (!*typed) {
            // A caller that passes null still gets the refusal, only without its reason.
            if (problem)
                *problem = {end, why};
            return std::nullopt;
        }
    }
    if (first)
        range.FirstUs = first->FirstUs;
    // The end's last microsecond, so 9:00:05 typed at both ends lets through that whole second,
    // 1,000,000 microseconds.
    if (last)
        range.LastUs = last->LastUs;
    if (first && last && last->FirstUs < first->FirstUs) {
        if (problem)
            *problem = {TProblem::To, QStringLiteral("ends before it starts")};
        return std::nullopt;
    }
    return range;
}
