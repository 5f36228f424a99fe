// The makers of the kind rows (kinds.cpp): one function per kind that
// builds its toolkit control from the values its row names, whoever reads
// them (a program's constructor, constructors.h, or the designer's
// preview).
#pragma once

#include <memory>

#include "gui/core/control.h"
#include "gui_package/kinds.h"

namespace varno::ui {

std::shared_ptr<kbgui::Control> makeLabel(const KindValues& v);
std::shared_ptr<kbgui::Control> makeButton(const KindValues& v);
std::shared_ptr<kbgui::Control> makeInput(const KindValues& v);
std::shared_ptr<kbgui::Control> makeCheckBox(const KindValues& v);
std::shared_ptr<kbgui::Control> makeRadio(const KindValues& v);
std::shared_ptr<kbgui::Control> makeCombo(const KindValues& v);
std::shared_ptr<kbgui::Control> makeListBox(const KindValues& v);
std::shared_ptr<kbgui::Control> makeSpin(const KindValues& v);
std::shared_ptr<kbgui::Control> makeSlider(const KindValues& v);
std::shared_ptr<kbgui::Control> makeRangeSlider(const KindValues& v);
std::shared_ptr<kbgui::Control> makeGauge(const KindValues& v);
std::shared_ptr<kbgui::Control> makeRating(const KindValues& v);
std::shared_ptr<kbgui::Control> makeScrollbar(const KindValues& v);
std::shared_ptr<kbgui::Control> makeImage(const KindValues& v);
std::shared_ptr<kbgui::Control> makeBarCode(const KindValues& v);
std::shared_ptr<kbgui::Control> makeCalendar(const KindValues& v);
std::shared_ptr<kbgui::Control> makeChart(const KindValues& v);
std::shared_ptr<kbgui::Control> makeMarkdown(const KindValues& v);
std::shared_ptr<kbgui::Control> makeTree(const KindValues& v);
std::shared_ptr<kbgui::Control> makeTable(const KindValues& v);
std::shared_ptr<kbgui::Control> makeGrid(const KindValues& v);
std::shared_ptr<kbgui::Control> makeMenuBar(const KindValues& v);
std::shared_ptr<kbgui::Control> makeKanban(const KindValues& v);
std::shared_ptr<kbgui::Control> makeTreeMap(const KindValues& v);
std::shared_ptr<kbgui::Control> makeGantt(const KindValues& v);
std::shared_ptr<kbgui::Control> makeContainer(const KindValues& v);
std::shared_ptr<kbgui::Control> makeFrame(const KindValues& v);
std::shared_ptr<kbgui::Control> makePanel(const KindValues& v);
std::shared_ptr<kbgui::Control> makeSplitter(const KindValues& v);
std::shared_ptr<kbgui::Control> makeTabs(const KindValues& v);
std::shared_ptr<kbgui::Control> makePage(const KindValues& v);
// The window of the window's row, bound to the script handler.
std::shared_ptr<kbgui::Window> makeWindow(const KindValues& v);

}  // namespace varno::ui
