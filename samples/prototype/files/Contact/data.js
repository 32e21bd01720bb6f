$axure.loadCurrentPage({
  "url": "Contact.html",
  "generationDate": new Date(1714471380000),
  "isCanvasEnabled": false,
  "page": {"packageId": "p0004", "type": "Axure:Page", "name": "Contact",
    "diagram": {"objects": [
      {"id": "u0", "type": "imageBox", "label": "avatar", "images": {"normal~": "images/contact/avatar.png"}},
      {"id": "u1", "type": "imageBox", "label": "map", "images": {"normal~": "images/contact/map.svg"}}
    ]}},
  "masters": {}
});
