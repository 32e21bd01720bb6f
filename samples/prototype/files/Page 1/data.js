$axure.loadCurrentPage({
  "url": "Page 1.html",
  "generationDate": new Date(1714471260000),
  "isCanvasEnabled": false,
  "page": {"packageId": "p0002", "type": "Axure:Page", "name": "Page 1",
    "diagram": {"objects": [
      {"id": "u0", "type": "imageBox", "label": "chart", "images": {"normal~": "images/page_1/chart.png"}},
      {"id": "u1", "type": "imageBox", "label": "photo", "images": {"normal~": "images/page_1/photo.jpg"}}
    ]}},
  "masters": {}
});
