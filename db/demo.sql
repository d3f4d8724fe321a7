-- The demo's template: every Kor7 without a template of its own gets its event logger and data
-- logger downloaded and stored, then both logs cleared in the instrument.
INSERT INTO Templates (TemplateName, apply_k7, DownloadData, ClearDatalogger, ClearEventlogger)
VALUES ('Demo: download and clear the logs', true, true, true, true);
UPDATE InstrDetails SET DefaultTemplate = (SELECT TemplateID FROM Templates
                                           WHERE TemplateName = 'Demo: download and clear the logs')
WHERE Instrument_Type = 'K7';
