$axure.loadDocument({
  "configuration": {"projectName": "Brio Sample", "prototypeId": "brio-sample-0001", "showPageNotes": true},
  "sitemap": {"rootNodes": [
    {"pageName": "Home", "type": "Wireframe", "url": "Home.html", "children": [
      {"pageName": "Page 1", "type": "Wireframe", "url": "Page 1.html"}
    ]},
    {"pageName": "Details", "type": "Wireframe", "url": "Details.html"},
    {"pageName": "Contact", "type": "Wireframe", "url": "Contact.html"}
  ]},
  "globalVariables": {"onloadvariable": ""},
  "defaultStyle": {"fontName": "Arial", "fontSize": "13px"}
});
