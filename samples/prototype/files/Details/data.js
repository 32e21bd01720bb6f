$axure.loadCurrentPage({
  "url": "Details.html",
  "generationDate": new Date(1714471320000),
  "isCanvasEnabled": false,
  "page": {"packageId": "p0003", "type": "Axure:Page", "name": "Details",
    "diagram": {"objects": [
      {"id": "u0", "type": "imageBox", "label": "cover", "images": {"normal~": "images/details/cover.jpg"}},
      {"id": "u1", "type": "imageBox", "label": "spinner", "images": {"normal~": "images/details/spinner.gif"}}
    ]}},
  "masters": {}
});
