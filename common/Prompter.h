#pragma once

#include <QFlags>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QFile;
class QWidget;

namespace vx8 {

// Every modal message and question of the program goes through a Prompter, so that the same code
// runs with a person at the screen (GuiPrompter) and without one (UnattendedPrompter).
class Prompter
{
public:
    enum class Kind { Information, Warning, Error, Confirmation, Input };
    enum Button {
        NoButton = 0x0,
        Ok = 0x1,
        Cancel = 0x2,
        Yes = 0x4,
        No = 0x8,
        Abort = 0x10,
        Retry = 0x20,
        Ignore = 0x40,
        YesToAll = 0x80,
        NoToAll = 0x100,
    };
    Q_DECLARE_FLAGS(Buttons, Button)

    virtual ~Prompter() = default;

    // Shows the text and returns the button chosen (defaultButton when nobody answers).
    virtual Button ask(Kind kind, const QString& text, Buttons buttons, Button defaultButton,
                       const QString& title = {}) = 0;
    // An input box: a title, a prompt and the text it opens with. The text entered, or nothing
    // when the box was cancelled. Only the window that asks waits: the other docks go on.
    virtual QCoro::Task<std::optional<QString>> inputBox(QString title, QString prompt, QString defaultText) = 0;
    // A text for the status bar; unattended runs also log it.
    virtual void status(const QString& text) { Q_UNUSED(text); }

    void inform(const QString& text, const QString& title = {});
    void warn(const QString& text, const QString& title = {});
    void error(const QString& text, const QString& title = {});
    // Yes/No question; true for Yes.
    bool confirm(const QString& text, Button defaultButton = Yes, const QString& title = {});

    // The prompter of the running program (the GUI one unless --unattended). Components take a
    // Prompter* where they are created; this is what the top level hands them.
    static Prompter& instance();
    static void setInstance(Prompter* prompter);

    static QString buttonName(Button b);
    static Button buttonFromName(const QString& name);
    static QString kindName(Kind k);
};

Q_DECLARE_OPERATORS_FOR_FLAGS(Prompter::Buttons)

// Records every prompt, answers from a script or with the default, and writes each prompt, its
// answer and every status text to standard output and, when set, to a log file.
//
// A rule is a line "answer<TAB>text contained": the first rule whose text the prompt contains
// answers it, once. A message box takes the rules whose answer names one of its buttons; an input
// box takes any rule whose text its prompt or title contains, and its answer is the text entered
// ("123450777<TAB>Please enter the Serial Number"). An input box without a rule enters its
// default text, and the log says so.
class UnattendedPrompter : public Prompter
{
public:
    struct Record
    {
        Kind kind;
        QString text;
        Button answer;
        QString title;
        // An input box: the text entered (nothing: cancelled).
        std::optional<QString> input;
    };
    struct Rule
    {
        QString contains;
        Button answer;   // NoButton when the first field names no button
        QString entered; // the first field as it stands (an input box's text)
        bool cancelInput = false;
    };

    UnattendedPrompter();
    ~UnattendedPrompter() override;

    Button ask(Kind kind, const QString& text, Buttons buttons, Button defaultButton,
               const QString& title = {}) override;
    QCoro::Task<std::optional<QString>> inputBox(QString title, QString prompt, QString defaultText) override;
    void status(const QString& text) override;

    void setLogFile(const QString& path);
    void setEcho(bool toStdout) { m_echo = toStdout; }
    void addRule(const QString& contains, Button answer) { m_rules.append({contains, answer, buttonName(answer)}); }
    // The text an input box whose prompt or title contains `contains` is answered with, once.
    void addInput(const QString& contains, const QString& entered)
    {
        m_rules.append({contains, buttonFromName(entered), entered});
    }
    // An input box whose prompt or title contains `contains` is cancelled, once.
    void addCancelledInput(const QString& contains) { m_rules.append({contains, Cancel, QString(), true}); }
    // Loads rules from lines "answer<TAB>text contained": a button name (Yes, No, Ok, Cancel, ...)
    // for a message box, the text entered for an input box.
    bool loadScript(const QString& path);
    // The input boxes shown, in order (each record's input is what was entered); records() and
    // texts() hold the message boxes.
    const QList<Record>& inputs() const { return m_inputs; }
    // Called after every prompt (tests use it to act on the program while it asks).
    std::function<void(const Record&)> onPrompt;

    const QList<Record>& records() const { return m_records; }
    const QStringList& statusTexts() const { return m_status; }
    void clear()
    {
        m_records.clear();
        m_inputs.clear();
        m_status.clear();
    }
    QStringList texts() const;

private:
    void writeLine(const QString& line);
    // The text on one line of the log (line breaks as "\n").
    static QString oneLine(const QString& text);

    QList<Record> m_records;
    QList<Record> m_inputs;
    QList<Rule> m_rules;
    QStringList m_status;
    std::unique_ptr<QFile> m_log;
    bool m_echo = true;
};

// Modal message boxes.
class GuiPrompter : public Prompter
{
public:
    explicit GuiPrompter(QWidget* parent = nullptr) : m_parent(parent) {}
    void setParent(QWidget* parent) { m_parent = parent; }
    Button ask(Kind kind, const QString& text, Buttons buttons, Button defaultButton,
               const QString& title = {}) override;
    // A window-modal input box over the active window: the event loop goes on while it waits.
    QCoro::Task<std::optional<QString>> inputBox(QString title, QString prompt, QString defaultText) override;

private:
    QWidget* m_parent;
};

} // namespace vx8
