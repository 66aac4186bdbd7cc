#pragma once
// The Smart Chat tab: a title bar with the headset button, the left bar with the conversation
// tree and the right pane with the open chat. From 768 pixels wide the two stand side by side
// with a splitter; below that the left bar is a drawer opened from the title bar.

#include <QPointer>
#include <QWidget>

class Velnor_API;
class Velnor_AppAudio;
class Velnor_ChatState;
class Velnor_ChatRight;
class ZoDrawer;
class ZoTreeView;
class QSplitter;
class QStackedWidget;
class ZoListStack;
class QToolButton;

// The left bar: the model menu box and the organise bar (both filled in later), the tree,
// and a placeholder with a progress indicator while the tree loads (the note of a failed load,
// with Try again, in its place when it failed).
class Velnor_ChatLeftBar : public QWidget {
    Q_OBJECT
public:
    Velnor_ChatLeftBar(Velnor_ChatState* state, QWidget* parent = nullptr);
    // Redraws from the state.
    void BuildLeftbar();
    ZoTreeView* tree() const { return m_tree; }
    bool showsPlaceholder() const;
    // The places of the model menu box and of the organise bar.
    QWidget* modelMenuBox() const { return m_modelBox; }
    QWidget* organiseBar() const { return m_organiseBar; }
    // The model menu button in its box, and the organise bar's buttons of the current mode.
    void initmodelmenu();
    void buildorgchat();
    QToolButton* modelButton() const { return m_modelButton; }

private:
    Velnor_ChatState* m_state;
    QWidget* m_modelBox;
    QWidget* m_organiseBar;
    QToolButton* m_modelButton = nullptr;
    ZoListStack* m_stack;
    QWidget* m_placeholder;
    ZoTreeView* m_tree;
};

class Velnor_Chat : public QWidget {
    Q_OBJECT
public:
    explicit Velnor_Chat(Velnor_API* api, QWidget* parent = nullptr);

    static constexpr int kSplitWidth = 768;
    static constexpr int kSplitterWidth = 5;

    Velnor_ChatState* state() const { return m_state; }
    Velnor_ChatLeftBar* leftBar() const { return m_left; }
    Velnor_ChatRight* rightPane() const { return m_right; }
    ZoDrawer* drawer() const { return m_drawer; }
    QSplitter* splitter() const { return m_splitter; }
    bool isNarrow() const;
    // The voice conversation, pushed over the window; leaving it returns to the tab as it was.
    void openVoice();
    QWidget* voicePage() const;

protected:
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void build();
    void applyLayout();

    Velnor_API* m_api;
    Velnor_ChatState* m_state;
    QWidget* m_body;
    QToolButton* m_drawerButton;
    QSplitter* m_splitter;
    Velnor_ChatLeftBar* m_left;
    Velnor_ChatRight* m_right;
    ZoDrawer* m_drawer;
    QPointer<Velnor_AppAudio> m_voice;
    bool m_started = false;
};
