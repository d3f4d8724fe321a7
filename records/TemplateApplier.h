#pragma once

// ApplyTemplate: finds the template in force for one instrument and applies it to a copy of the
// instrument's memory image and screens. thApplyTemplate (TemplateJob.h) wraps it.

#include "records/TemplateAdjust.h"
#include "records/TemplateJob.h"

namespace vx8::records {

class TemplateApplier
{
public:
    TemplateApplier(const TemplateJobInput& input, const TemplateSink& sink);

    // Chooses the template (type default, then the instrument's own, then in QC mode the session
    // template), applies it and fills the outcome. False when no database could be used.
    bool ApplyTemplate();

    TemplateJobResult& result() { return m_result; }
    void log(const QString& line);

private:
    void chooseTemplate(db::Connection& connection);
    void applyRow(TemplateContext& ctx, const db::Row& row);
    void applyDueChecks(TemplateContext& ctx, const db::Row& row, int reminder);
    void applySensors(TemplateContext& ctx, const db::Row& row);
    void applySensor(TemplateContext& ctx, const db::Row& row, int slot);
    void applyUnitSettings(TemplateContext& ctx, const db::Row& row);
    void applyScreens(const db::Row& row);
    void showTemplate();

    const TemplateJobInput& m_in;
    const TemplateSink& m_sink;
    QDateTime m_now;
    TemplateJobResult m_result;
};

} // namespace vx8::records
