"""Stands in for python-pptx (which Debian lacks) in the office converter's tests: a deck that
saves, as JSON, the layout, title and paragraphs of each slide it was given."""

import json


class _Paragraph:
    def __init__(self):
        self.text = ""


class _TextFrame:
    def __init__(self):
        self.paragraphs = [_Paragraph()]

    def add_paragraph(self):
        self.paragraphs.append(_Paragraph())
        return self.paragraphs[-1]


class _Placeholder:
    def __init__(self):
        self.text = ""
        self.text_frame = _TextFrame()


class _Shapes:
    def __init__(self, title):
        self.title = title


class _Slide:
    def __init__(self, layout):
        self.layout = layout
        title = _Placeholder()
        self.placeholders = {0: title, 1: _Placeholder()}
        self.shapes = _Shapes(title)


class _Slides:
    def __init__(self):
        self.items = []

    def add_slide(self, layout):
        self.items.append(_Slide(layout))
        return self.items[-1]


class Presentation:
    def __init__(self):
        self.slide_layouts = ["Title Slide", "Title and Content", "Section Header"]
        self.slides = _Slides()

    def save(self, path):
        deck = [{"layout": slide.layout, "title": slide.shapes.title.text,
                 "lines": [p.text for p in slide.placeholders[1].text_frame.paragraphs]}
                for slide in self.slides.items]
        with open(path, "w", encoding="utf-8") as out:
            json.dump(deck, out)
