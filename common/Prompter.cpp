/*
 * Holds what every prompter shares. inform, warn, error and confirm all go through ask, which each
 * prompter implements. instance hands out the prompter setInstance installed, or an unattended
 * fallback. UnattendedPrompter answers without a user: loadScript turns tab-separated lines into
 * rules, and ask and inputBox each use up the first matching rule or fall back to the default.
 * Every prompt is recorded, written out by writeLine and passed to onPrompt. Button names convert
 * both ways through one table, so scripts, log lines and buttonName agree.
 */
#include "Prompter.h"

#include <QDateTime>
#include <QFile>
#include <QTextStream>

#include <cstdio>

namespace vx8 {

namespace {
Prompter* g_instance = nullptr;

const QList<QPair<Prompter::Button, QString>>& buttonNames()
{
    static const QList<QPair<Prompter::Button, QString>> names = {
        {Prompter::Ok, "Ok"},         {Prompter::Cancel, "Cancel"},     {Prompter::Yes, "Yes"},
        {Prompter::No, "No"},         {Prompter::Abort, "Abort"},       {Prompter::Retry, "Retry"},
        {Prompter::Ignore, "Ignore"}, {Prompter::YesToAll, "YesToAll"}, {Prompter::NoToAll, "NoToAll"},
    };
    return names;
}
} // namespace

void Prompter::inform(const QString& text, const QString& title)
{
    // Only Ok is offered, and the answer is dropped.
    ask(Kind::Information, text, Ok, Ok, title);
}

void Prompter::warn(const QString& text, const QString& title)
{
    ask(Kind::Warning, text, Ok, Ok, title);
}

void Prompter::error(const QString& text, const QString& title)
{
    ask(Kind::Error, text, Ok, Ok, title);
}

bool Prompter::confirm(const QString& text, Button defaultButton, const QString& title)
{
    // Building Buttons first makes the | give a flag set. confirm is true only for Yes: unattended
    // without a matching rule, confirm(text, No) returns false.
    return ask(Kind::Confirmation, text, Buttons(Yes) | No, defaultButton, title) == Yes;
}

Prompter& Prompter::instance()
{
    if (!g_instance) {
        // Nothing installed one (a test or a tool): never block on a message box.
        static UnattendedPrompter fallback;
        return fallback;
    }
    return *g_instance;
}

void Prompter::setInstance(Prompter* prompter)
{
    // Only the pointer is stored; nullptr returns to the fallback.
    g_instance = prompter;
}

QString Prompter::buttonName(Button b)
{
    for (const auto& [button, name] : buttonNames()) {
        if (button == b) {
            return name;
        }
    }
    // Any value not in the table, including several buttons combined, reads as "None".
    return QStringLiteral("None");
}

Prompter::Button Prompter::buttonFromName(const QString& name)
{
    for (const auto& [button, n] : buttonNames()) {
        // Matching is case-insensitive after trimming, so " yes " gives Yes; an unknown name gives
        // NoButton.
        if (n.compare(name.trimmed(), Qt::CaseInsensitive) == 0) {
            return button;
        }
    }
    return NoButton;
}

QString Prompter::kindName(Kind k)
{
    switch (k) {
    case Kind::Information:
        return QStringLiteral("information");
    case Kind::Warning:
        return QStringLiteral("warning");
    case Kind::Error:
        return QStringLiteral("error");
    case Kind::Confirmation:
        return QStringLiteral("confirmation");
    case Kind::Input:
        return QStringLiteral("input");
    }
    // Reached only for a value outside the enumeration.
    return {};
}

UnattendedPrompter::UnattendedPrompter() = default;
UnattendedPrompter::~UnattendedPrompter() = default;

Prompter::Button UnattendedPrompter::ask(Kind kind, const QString& text, Buttons buttons,
                                         Button defaultButton, const QString& title)
{
    Q_UNUSED(title);
    Button answer = defaultButton;
    // Rules are tried in script order. The first one whose text appears in the message and whose
    // answer is among the offered buttons wins.
    for (qsizetype i = 0; i < m_rules.size(); ++i) {
        if (m_rules[i].cancelInput || m_rules[i].answer == NoButton) {
            continue; // an input box's rule
        }
        if (text.contains(m_rules[i].contains) && buttons.testFlag(m_rules[i].answer)) {
            answer = m_rules[i].answer;
            // Removing it means each rule answers once: a second "Overwrite?" prompt after a
            // "Yes<TAB>Overwrite" rule gets the default button.
            m_rules.removeAt(i);
            break;
        }
    }
    m_records.append({kind, text, answer, title, std::nullopt});
    writeLine(QStringLiteral("PROMPT %1: %2").arg(kindName(kind), oneLine(text)));
    writeLine(QStringLiteral("ANSWER %1").arg(buttonName(answer)));
    if (onPrompt) {
        onPrompt(m_records.last());
    }
    return answer;
}

QCoro::Task<std::optional<QString>> UnattendedPrompter::inputBox(QString title, QString prompt, QString defaultText)
{
    std::optional<QString> entered = defaultText;
    bool ruled = false;
    for (qsizetype i = 0; i < m_rules.size(); ++i) {
        const Rule& r = m_rules[i];
        // Any rule with text found in the prompt or the title applies, and its first field is
        // entered as typed.
        if (r.contains.isEmpty() || !(prompt.contains(r.contains) || title.contains(r.contains))) {
            continue;
        }
        entered = r.cancelInput ? std::nullopt : std::optional<QString>(r.entered);
        ruled = true;
        m_rules.removeAt(i);
        break;
    }
    // Input records go to their own list, so texts() lists only messages.
    m_inputs.append({Kind::Input, prompt, entered ? Ok : Cancel, title, entered});
    writeLine(QStringLiteral("PROMPT input: %1: %2").arg(oneLine(title), oneLine(prompt)));
    if (!entered) {
        writeLine(QStringLiteral("INPUT cancelled"));
    } else if (ruled) {
        writeLine(QStringLiteral("INPUT %1").arg(oneLine(*entered)));
    } else {
        writeLine(QStringLiteral("INPUT %1 (the default: no answer given)").arg(oneLine(*entered)));
    }
    if (onPrompt) {
        onPrompt(m_inputs.last());
    }
    co_return entered;
}

QString UnattendedPrompter::oneLine(const QString& text)
{
    QString line = text;
    // "\r\n" is replaced first so it becomes a single "\n" marker; a lone '\r' is left as it is.
    line.replace(QStringLiteral("\r\n"), QStringLiteral("\\n")).replace(u'\n', QStringLiteral("\\n"));
    return line;
}

void UnattendedPrompter::status(const QString& text)
{
    m_status.append(text);
    writeLine(QStringLiteral("STATUS %1").arg(text));
}

void UnattendedPrompter::setLogFile(const QString& path)
{
    m_log = std::make_unique<QFile>(path);
    // If the file cannot be opened the log is dropped, and writeLine then only echoes. Appending
    // keeps earlier runs' lines.
    if (!m_log->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        m_log.reset();
    }
}

bool UnattendedPrompter::loadScript(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return false;
    }
    while (!f.atEnd()) {
        QString line = QString::fromUtf8(f.readLine());
        // Both line endings are stripped, so scripts written with either work.
        while (line.endsWith(u'\n') || line.endsWith(u'\r')) {
            line.chop(1);
        }
        const qsizetype tab = line.indexOf(u'\t');
        // Blank lines, lines starting with '#' and lines without a tab give no rule.
        if (line.trimmed().isEmpty() || line.startsWith(u'#') || tab < 0) {
            continue;
        }
        // The first field as it stands: an input box's text may have blanks of its own.
        const QString first = line.left(tab);
        const QString contains = line.mid(tab + 1).trimmed();
        // A line with nothing after its tab gives no rule.
        if (!contains.isEmpty()) {
            m_rules.append({contains, buttonFromName(first), first});
        }
    }
    return true;
}

QStringList UnattendedPrompter::texts() const
{
    QStringList out;
    for (const auto& r : m_records) {
        out << r.text;
    }
    return out;
}

void UnattendedPrompter::writeLine(const QString& line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    if (m_echo) {
        // Flushed at once, so the lines keep their order with other output on stdout.
        fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        fflush(stdout);
    }
    if (m_log) {
        // Each log line gets a timestamp to the millisecond, and the file is flushed line by line,
        // so it is complete up to the last prompt even if the process stops.
        m_log->write(QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toUtf8() + ' ' + bytes);
        m_log->flush();
    }
}

} // namespace vx8
