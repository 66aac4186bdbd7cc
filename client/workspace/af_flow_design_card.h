#pragma once
// The body of one node on the flow designer's canvas: above it, for the selected node, a small
// toolbar (delete node, delete links, resize, edit mappings); below, the card with the node's
// title and name and one editor per node property. Edits go straight into the node record.
// The canvas keeps one card per node across refreshes, so a field being typed in keeps its
// focus; refresh() only brings it up to date.

#include "workspace/diagram/elements/flow_element.h"

#include <QPointer>
#include <QWidget>
#include <vector>

class AIFlowDesignHomepage;
class QFrame;
class QLabel;
class QScrollArea;
class QVBoxLayout;

class AIFlowNodeCard : public QWidget {
    Q_OBJECT
public:
    enum class EditorKind { Spin, Dropdown, MultiLine, Object, Line };

    AIFlowNodeCard(AIFlowDesignHomepage* page, FlowElement& element, QWidget* parent = nullptr);

    // Brings the card up to date with the element's record, size, look and the page's zoom,
    // reusing its editors while the properties keep their keys and kinds.
    void refresh(FlowElement& element);
    const QString& elementId() const { return m_elementId; }
    QWidget* toolbar() const { return m_toolbar; }

    // The editor a property gets, by its schema (the first matching rule).
    static EditorKind editorKind(const Json& property);
    // Lines of a multi-line field: 9 when "maxLength" is above 1024, else 3.
    static int multiLineCount(const Json& property);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Editor {
        std::string key;
        EditorKind kind;
        QLabel* title = nullptr;
        QFrame* box = nullptr;
        QWidget* widget = nullptr;
    };
    FlowElementPtr element() const;
    Json* property(const std::string& key) const;
    void buildContent(const Json& record);
    void buildEditors(const Json& record);
    void updateEditor(Editor& editor, const Json& property);
    QWidget* makeEditor(Editor& editor, const Json& property);
    void buildToolbar(const QString& type);
    void edited();
    // The shadow's area in the parent's coordinates (none when it casts none), and its painting
    // there; followShadow repaints the parent where the area was and is.
    QRect shadowArea() const;
    void followShadow(bool lookChanged);
    void paintShadow(QWidget* on, const QRegion& dirty);

    QPointer<AIFlowDesignHomepage> m_page;
    QString m_elementId;
    double m_zoom = 0;
    double m_elevation = 0;  // of the shadow drawn, 0 for none
    int m_radius = 0;
    QRect m_shadowArea;
    QColor m_themeBackground;
    std::vector<std::pair<std::string, EditorKind>> m_shape;
    std::vector<Editor> m_editors;

    QWidget* m_toolbarArea;
    QWidget* m_toolbar = nullptr;
    QString m_toolbarType;
    QColor m_toolbarBackground;  // the theme's when it was made
    QFrame* m_card;
    QWidget* m_header;
    QLabel* m_icon;
    QLabel* m_title;
    QLabel* m_name;
    QScrollArea* m_scroll;
    QWidget* m_content;
    QVBoxLayout* m_contentColumn;
};
