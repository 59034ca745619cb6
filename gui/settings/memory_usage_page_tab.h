// settings::CMemoryUsagePageTab: edits the process-wide memory-usage control
// (off, or a limit on the process's virtual memory or the system's physical
// memory, as a size or as a share of the total with a slider).
#pragma once

#include "gui/settings/base_page_tab.h"

#include <cstdint>

class QComboBox;
class QGridLayout;
class QLabel;
class QRadioButton;
class QSlider;
class CDriveSizeWidget;

namespace settings {

class CMemoryUsagePageTab : public CBasePageTab {
    Q_OBJECT

public:
    explicit CMemoryUsagePageTab(QWidget* parent = nullptr);
    int pageId() const override { return kMemoryUsagePage; }
    void load() override;
    void save() override;
    bool validate() override;
    bool computeModified() override;

    QRadioButton* disableButton() const { return m_disable; }
    QRadioButton* automaticButton() const { return m_automatic; }
    QSlider* slider() const { return m_slider; }
    QComboBox* typeList() const { return m_type; }
    QLabel* percentLabel() const { return m_percent; }
    CDriveSizeWidget* sizeEditor() const { return m_size; }

public slots:
    void _onMemTypeModified(int index);
    void _onDisableMemCtr(bool checked);
    void _onSliderValueChanged(int value);
    void _onValueEdited(qint64 value);

private:
    bool total(uint64_t& out) const;
    void setSize(int64_t value);
    int64_t sliderSize() const;
    void updatePercent();

    QRadioButton* m_disable = nullptr;
    QRadioButton* m_automatic = nullptr;
    QSlider* m_slider = nullptr;
    QComboBox* m_type = nullptr;
    QLabel* m_percent = nullptr;
    CDriveSizeWidget* m_size = nullptr;
    QGridLayout* m_grid = nullptr;
    bool m_busy = false;
};

}  // namespace settings
