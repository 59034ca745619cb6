// CTranslatedTexts: the translated texts of a widget, each kept as the
// setter that puts it in place, run once when added and again on every
// language change (the owner's changeEvent calls onEvent).
#pragma once

#include <QEvent>

#include <functional>
#include <utility>
#include <vector>

class CTranslatedTexts {
public:
    void add(std::function<void()> setter)
    {
        setter();
        m_setters.push_back(std::move(setter));
    }
    void apply() const
    {
        for (const auto& setter : m_setters) setter();
    }
    void onEvent(const QEvent* event) const
    {
        if (event != nullptr && event->type() == QEvent::LanguageChange) apply();
    }

private:
    std::vector<std::function<void()>> m_setters;
};

// The widget's text (setText) or title (setTitle) kept in the texts.
template <typename W, typename Text>
W* textOf(CTranslatedTexts& texts, W* widget, Text text)
{
    texts.add([widget, text] { widget->setText(text()); });
    return widget;
}

template <typename W, typename Text>
W* titleOf(CTranslatedTexts& texts, W* widget, Text text)
{
    texts.add([widget, text] { widget->setTitle(text()); });
    return widget;
}
