$axure.loadCurrentPage({
  "url": "Home.html",
  "generationDate": new Date(1714471200000),
  "isCanvasEnabled": false,
  "page": {"packageId": "p0001", "type": "Axure:Page", "name": "Home",
    "diagram": {"objects": [
      {"id": "u0", "type": "imageBox", "label": "banner", "images": {"normal~": "images/home/banner.jpg"}},
      {"id": "u1", "type": "imageBox", "label": "logo", "images": {"normal~": "images/home/logo.png"}},
      {"id": "u2", "type": "imageBox", "label": "icon", "images": {"normal~": "images/home/icon.svg"}}
    ]}},
  "masters": {}
});
